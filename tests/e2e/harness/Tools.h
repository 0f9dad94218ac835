#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QStringList>
#include <QTest>

// Runs a system tool (xdotool, xprop, …) to its end.
struct ToolResult
{
    int exitCode = -1;
    QByteArray output;
    bool ok() const { return exitCode == 0; }
};
ToolResult runTool(const QString &program, const QStringList &args, int timeoutMs = 10000);

// Polls condition, running the event loop in between, until it holds or timeoutMs pass.
template<typename Condition> bool waitUntil(Condition condition, int timeoutMs, int stepMs = 50)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(stepMs);
    }
    return true;
}
