#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QCefConfig;

// Qt WebEngine reads its start-up options from the environment once, when the first
// profile comes to life. Everything here must therefore run before that.
namespace EngineEnvironment {

// Chromium refuses to run as root with its sandbox on.
void disableSandboxWhenRoot();

// Appends the switches to the inherited flag text as "--name" / "--name=value".
// Remote-debugging switches are dropped (the port is opened only by
// remoteDebuggingAddress), and so are values with white space, which Qt would split.
QString composeChromiumFlags(const QString &inherited, const QStringList &switches);

// "127.0.0.1:<port>" when optIn is exactly "1" and the port is set, otherwise empty.
QByteArray remoteDebuggingAddress(const QByteArray &optIn, quint16 port);

// Sets QTWEBENGINE_CHROMIUM_FLAGS, QTWEBENGINE_REMOTE_DEBUGGING and the sandbox switch.
// commandLine: switches from the program's own arguments, passed on like inherited flags.
void apply(const QCefConfig &config, const QStringList &commandLine = QStringList());

} // namespace EngineEnvironment
