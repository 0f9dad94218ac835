/*
 * Builds one log line on the stack, level prefix, then message, then "\r\n", and hands it to
 * standard error with raw write calls. The four named functions at the end only collect their
 * variadic arguments and pass them on with a fixed level. No state is kept between calls.
 */
#include "log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kMessageBufferSize = 4096;

const char* Prefix(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "[DEBUG]";
    case LogLevel::Info:
      return "[INFO]";
    case LogLevel::Error:
      return "[ERROR]";
    case LogLevel::Fatal:
      return "[FATAL]";
  }
  return "";
}

}  // namespace

void LogWrite(LogLevel level, const char* format, va_list args) {
  char message[kMessageBufferSize] = {};
  std::vsnprintf(message, sizeof message, format, args);

  const char* prefix = Prefix(level);
  // 16 bytes leave room for the longest prefix, such as "[DEBUG]" with 7 characters, and 2 hold
  // the line end; the message is at most 4095 bytes, so the three copies fit.
  char line[16 + kMessageBufferSize + 2];
  size_t prefix_size = std::strlen(prefix);
  size_t message_size = std::strlen(message);
  std::memcpy(line, prefix, prefix_size);
  std::memcpy(line + prefix_size, message, message_size);
  std::memcpy(line + prefix_size + message_size, "\r\n", 2);
  size_t size = prefix_size + message_size + 2;

  // One write; a pipe may still take it in parts, and a signal may interrupt it.
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(STDERR_FILENO, line + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;  // logging never fails visibly
    // After a partial write the next round resumes at the first unsent byte.
    done += static_cast<size_t>(n);
  }
}

#define TARVIK_DEFINE_LOG(Name, Level) \
  void Name(const char* format, ...) { \
    va_list args;                      \
    va_start(args, format);            \
    LogWrite(Level, format, args);     \
    va_end(args);                      \
  }

TARVIK_DEFINE_LOG(LogDebug, LogLevel::Debug)
TARVIK_DEFINE_LOG(LogInfo, LogLevel::Info)
TARVIK_DEFINE_LOG(LogError, LogLevel::Error)
TARVIK_DEFINE_LOG(LogFatal, LogLevel::Fatal)
