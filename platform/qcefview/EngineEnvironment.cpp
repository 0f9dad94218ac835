/*
 * Builds the environment Qt WebEngine starts from. apply() joins the flags already in the
 * environment, the program's arguments and the configured switches, in that order, into one
 * space-separated text, and settles the debugging address separately. Debugger switches are
 * filtered from all three sources, so the address depends on the opt-in variable and the
 * configured port. As the result is written back to the variable it was read from, a second run
 * would start from the first one's flags.
 */
#include "EngineEnvironment.h"

#include "QCefConfig.h"

#include <QRegularExpression>
#include <QtGlobal>

#include <unistd.h>

namespace {

const char kFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
const char kRemoteDebuggingVariable[] = "QTWEBENGINE_REMOTE_DEBUGGING";
const char kOptInVariable[] = "TARVIK_REMOTE_DEBUGGING";
const char kAccessibilityVariable[] = "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY";

// Strips the leading dashes, then cuts at the first "=": "--remote-debugging-port=9222" gives
// "remote-debugging-port".
QString switchName(const QString &flag)
{
    QString name = flag;
    while (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    return name.section(QLatin1Char('='), 0, 0);
}

bool opensDebugger(const QString &flag) { return switchName(flag).startsWith(QLatin1String("remote-debugging")); }

// The flag variable is split at white space, so such a value cannot be passed whole.
bool holdsWhiteSpace(const QString &flag)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s"));
    return flag.contains(whiteSpace);
}

} // namespace

namespace EngineEnvironment {

void disableSandboxWhenRoot()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

QString composeChromiumFlags(const QString &inherited, const QStringList &switches)
{
    QStringList flags;
    const QStringList inheritedFlags = inherited.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &flag : inheritedFlags) {
        if (!opensDebugger(flag))
            flags.append(flag);
    }
    // Taken by value because the dashes are stripped in place: "name", "-name" and "--name" all
    // end up as "--name".
    for (QString flag : switches) {
        while (flag.startsWith(QLatin1Char('-')))
            flag.remove(0, 1);
        if (flag.isEmpty() || opensDebugger(flag))
            continue;
        if (holdsWhiteSpace(flag)) {
            qWarning("qcefview: switch \"%s\" holds white space and is not passed on", qPrintable(flag));
            continue;
        }
        flags.append(QLatin1String("--") + flag);
    }
    return flags.join(QLatin1Char(' '));
}

QByteArray remoteDebuggingAddress(const QByteArray &optIn, quint16 port)
{
    if (optIn != "1" || port == 0)
        return QByteArray();
    return "127.0.0.1:" + QByteArray::number(port);
}

void apply(const QCefConfig &config, const QStringList &commandLine)
{
    disableSandboxWhenRoot();
    // On Linux the engine builds the page's accessibility tree only with this set; even then
    // only while an assistive technology is active, so it costs nothing otherwise.
    if (!qEnvironmentVariableIsSet(kAccessibilityVariable))
        qputenv(kAccessibilityVariable, "1");

    // The inherited text is already a list separated by spaces, so it goes in whole; the white
    // space test is for single arguments.
    QStringList inherited {QString::fromLocal8Bit(qgetenv(kFlagsVariable))};
    for (const QString &argument : commandLine)
        if (!holdsWhiteSpace(argument))
            inherited.append(argument);
    const QString flags = composeChromiumFlags(inherited.join(QLatin1Char(' ')), config.commandLineSwitches());
    qputenv(kFlagsVariable, flags.toLocal8Bit());

    const QByteArray address = remoteDebuggingAddress(qgetenv(kOptInVariable), config.remoteDebuggingPort());
    // Unsetting also removes a value inherited from outside, which would otherwise open the port
    // without the opt-in.
    if (address.isEmpty())
        qunsetenv(kRemoteDebuggingVariable);
    else
        qputenv(kRemoteDebuggingVariable, address);
}

} // namespace EngineEnvironment
