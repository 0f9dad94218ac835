/*
 * Starts the render executable as a child process and exchanges text lines with it. Commands go to
 * its standard input followed by a numbered sync, and whatever it prints before the matching
 * answer is the result; scripts are evaluated on top of that. All reading passes through one
 * function that keeps the full output as well as a queue of lines not yet handed out, so nothing
 * read while waiting for a log text is lost.
 */
#include "render_process_driver.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>

namespace {
// Applies separately to writing the commands and to waiting for the answer.
constexpr int kAnswerTimeoutMs = 30000;
}

QString RenderProcessDriver::executable() {
  QString fromEnvironment = QProcessEnvironment::systemEnvironment().value("TARVIK_RENDER_EXE");
  return fromEnvironment.isEmpty() ? QStringLiteral(TARVIK_RENDER_EXE_DEFAULT) : fromEnvironment;
}

RenderProcessDriver::RenderProcessDriver(const QStringList& arguments) {
  process_.setProgram(executable());
  process_.setArguments(arguments);
  process_.start();
  started_ = process_.waitForStarted(10000);
  failed_ = !started_;
}

RenderProcessDriver::~RenderProcessDriver() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

void RenderProcessDriver::collect() {
  QByteArray out = process_.readAllStandardOutput();
  output_ += out;
  pending_ += out;
  int newline;
  // Output arrives in arbitrary pieces. From "a\nb" the line "a" is queued, and "b" stays pending
  // until its newline comes.
  while ((newline = pending_.indexOf('\n')) >= 0) {
    lines_ << QString::fromUtf8(pending_.left(newline));
    pending_.remove(0, newline + 1);
  }
  error_ += process_.readAllStandardError();
}

QStringList RenderProcessDriver::exchange(const QStringList& commands) {
  // A new number each time, so a late answer to an exchange that timed out is not taken for this
  // one.
  QString token = QString::number(++syncs_);
  QByteArray input;
  for (const QString& command : commands)
    input += command.toUtf8() + '\n';
  input += "sync " + token.toUtf8() + '\n';
  process_.write(input);
  process_.waitForBytesWritten(kAnswerTimeoutMs);

  QString answer = "sync " + token;
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    collect();
    int at = lines_.indexOf(answer);
    if (at >= 0) {
      // Includes lines left over from before this call. The answer itself is dropped, and lines
      // after it stay queued for the next exchange.
      QStringList result = lines_.mid(0, at);
      lines_ = lines_.mid(at + 1);
      return result;
    }
    if (timer.elapsed() > kAnswerTimeoutMs || process_.state() == QProcess::NotRunning) {
      failed_ = true;
      return {};
    }
    // Waits in short slices so that the time limit and the end of the process are noticed soon.
    process_.waitForReadyRead(100);
  }
}

QString RenderProcessDriver::eval(qint64 frame,
                                  const QString& script,
                                  QStringList* sent,
                                  int browser) {
  QStringList lines =
      exchange({QString("eval %1 %2 %3").arg(browser).arg(frame).arg(quote(script))});
  // The trailing blank keeps frame 1 from matching a line for frame 12. With no matching line the
  // result stays empty.
  QString prefix = QString("result %1 ").arg(frame);
  QString result;
  for (const QString& line : lines) {
    if (line.startsWith(prefix)) {
      QString rest = line.mid(prefix.size());
      int blank = rest.indexOf(' ');
      // Only the text after the first blank is a JSON literal: ok "a\nb" becomes ok, a blank and
      // the decoded text.
      result = rest.left(blank) + ' ' + unquote(rest.mid(blank + 1));
    } else if (sent) {
      *sent << line;
    }
  }
  return result;
}

bool RenderProcessDriver::waitForLog(const QByteArray& text, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    collect();
    if (error_.contains(text))
      return true;
    if (timer.elapsed() > timeout_ms || process_.state() == QProcess::NotRunning)
      return false;
    process_.waitForReadyRead(50);
  }
}

QByteArray RenderProcessDriver::log() {
  collect();
  return error_;
}

int RenderProcessDriver::finish(int timeout_ms) {
  if (!started_)
    return -1;
  // The end of input is the child's cue to finish; output it writes on the way out is collected
  // after it has exited.
  process_.closeWriteChannel();
  if (!process_.waitForFinished(timeout_ms)) {
    failed_ = true;
    return -1;
  }
  collect();
  if (process_.exitStatus() != QProcess::NormalExit)
    return -1;
  return process_.exitCode();
}

QString RenderProcessDriver::quote(const QString& text) {
  // The text is wrapped in an array to form a JSON document, then the outer brackets are cut off:
  // ["a"] becomes "a" with its quotes. unquote() puts them back before parsing and yields an empty
  // string for invalid JSON.
  QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString RenderProcessDriver::unquote(const QString& literal) {
  QJsonDocument document = QJsonDocument::fromJson("[" + literal.toUtf8() + "]");
  return document.array().at(0).toString();
}
