// The log facility of TarvikCefRender: one line per call on the debugger output channel,
// which is standard error here.
#ifndef TARVIK_RENDER_LOG_H_
#define TARVIK_RENDER_LOG_H_

#include <cstdarg>

enum class LogLevel {
  Debug = 1,  // "[DEBUG]"
  Info = 2,   // "[INFO]"
  Error = 3,  // "[ERROR]"
  Fatal = 4,  // "[FATAL]"
};

// Formats the message as vsnprintf does into a zero-filled buffer of 4096 bytes (a longer
// message keeps its first 4095 bytes), then writes prefix, message and "\r\n" in one write.
void LogWrite(LogLevel level, const char* format, va_list args);

void LogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif  // TARVIK_RENDER_LOG_H_
