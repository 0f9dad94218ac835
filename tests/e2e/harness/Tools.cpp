/*
 * Runs one external program to its end and returns its exit code and standard output, where -1
 * stands for a failed start, a timeout or a crash.
 */
#include "Tools.h"

#include <QProcess>

ToolResult runTool(const QString &program, const QStringList &args, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, args);
    ToolResult result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    return result;
}
