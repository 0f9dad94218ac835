// Drives a TarvikCefRender process: its engine host over standard input and output, its
// log lines on standard error.
#ifndef TARVIK_TESTS_RENDER_PROCESS_DRIVER_H_
#define TARVIK_TESTS_RENDER_PROCESS_DRIVER_H_

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class RenderProcessDriver {
 public:
  // The executable under test: $TARVIK_RENDER_EXE, else the one built with the tests.
  static QString executable();

  explicit RenderProcessDriver(const QStringList& arguments);
  ~RenderProcessDriver();

  bool started() const { return started_; }
  qint64 processId() const { return process_.processId(); }

  // Writes the commands, then "sync" and returns every standard output line written
  // before the sync answer. Empty, with failed() set, if no answer came in time.
  QStringList exchange(const QStringList& commands);
  // Runs the script in the frame and returns "ok TEXT" or "exception TEXT"; messages sent
  // meanwhile are appended to sent when given.
  QString eval(qint64 frame, const QString& script, QStringList* sent = nullptr, int browser = 1);
  // Waits until standard error holds the text.
  bool waitForLog(const QByteArray& text, int timeout_ms = 10000);
  QByteArray log();

  // Closes standard input and waits for the end; returns the exit code (-1 on a crash or
  // a time-out).
  int finish(int timeout_ms = 30000);
  bool failed() const { return failed_; }
  QByteArray standardOutput() const { return output_; }

  // A JSON string literal of the text, as the engine host reads it.
  static QString quote(const QString& text);
  static QString unquote(const QString& literal);

 private:
  void collect();

  QProcess process_;
  bool started_ = false;
  bool failed_ = false;
  int syncs_ = 0;
  QByteArray output_;   // everything from standard output
  QByteArray pending_;  // standard output not yet split into lines
  QStringList lines_;   // complete lines not yet handed out
  QByteArray error_;    // everything from standard error
};

#endif  // TARVIK_TESTS_RENDER_PROCESS_DRIVER_H_
