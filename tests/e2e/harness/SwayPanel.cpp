/*
 * Runs waybar and mako as child processes on the referenced sway session and queries mako through
 * makoctl. Both launches pass through start(), which prepares the runtime folder and builds the
 * environment; makoctl() builds the same environment for a short-lived process. The desktop is
 * held by reference, so it must outlive this object.
 */
#include "SwayPanel.h"

#include "Tools.h"

#include <QDir>
#include <QFile>

namespace {

constexpr int kStartMs = 10000;

void stopProcess(QProcess &process)
{
    // Covers a process that was never started as well as one that has exited, so the destructor
    // can stop both programs unconditionally.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

SwayPanel::~SwayPanel()
{
    stopTray();
    stopNotifier();
}

QProcessEnvironment SwayPanel::environment() const
{
    // Order matters: the folders below go in after the desktop's values and so win over any of the
    // same name.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    m_desktop.addClientEnvironment(env);
    // A home and a runtime folder of their own: nothing of the machine's configuration.
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    return env;
}

bool SwayPanel::start(QProcess &process, const QString &program, const QStringList &args)
{
    if (!m_dir.isValid())
        return false;
    // mkpath() also succeeds when the folder exists, so a restart reuses it. The owner-only mode
    // is what the XDG rules demand of a runtime folder.
    QDir().mkpath(m_dir.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    process.setProcessEnvironment(environment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    // True means only that the program was launched; its tray or notification service may not be
    // on the bus yet.
    return process.waitForStarted(kStartMs);
}

bool SwayPanel::startTray()
{
    const QString config = m_dir.filePath(QStringLiteral("waybar.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(R"({"layer": "top", "position": "top", "height": 30,)"
               R"( "modules-right": ["tray"], "tray": {"icon-size": 22, "spacing": 8}})");
    file.close();
    return start(m_waybar, QStringLiteral("waybar"), {QStringLiteral("-c"), config});
}

void SwayPanel::stopTray() { stopProcess(m_waybar); }

bool SwayPanel::startNotifier()
{
    // Notices stay until they are invoked or dismissed, whatever time the sender asked for.
    return start(m_mako, QStringLiteral("mako"),
                 {QStringLiteral("--default-timeout"), QStringLiteral("0"), QStringLiteral("--ignore-timeout"),
                  QStringLiteral("1")});
}

void SwayPanel::stopNotifier() { stopProcess(m_mako); }

QByteArray SwayPanel::makoctl(const QStringList &args) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral("makoctl"), args);
    if (!process.waitForFinished(kStartMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    const QByteArray output = process.readAllStandardOutput();
    // A successful command without output yields a newline, which keeps an empty result reserved
    // for failure.
    return output.isEmpty() ? QByteArray("\n") : output;
}
