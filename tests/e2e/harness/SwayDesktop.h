#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class TarvikProcess;

// A headless sway (Wayland) session for the test: Tarvik runs on it as a native Wayland
// client. sway refuses to run as root, so it runs as the unprivileged user "nobody", in a
// runtime folder of its own below the test's private /tmp (see enterPrivateTmp()).
class SwayDesktop
{
public:
    ~SwayDesktop() { stop(); }

    // A mount namespace of this process's own with an empty /tmp: Xwayland would otherwise
    // take over (and unlink) other X servers' sockets there. Call first in main().
    static bool enterPrivateTmp();

    bool start();
    void stop();

    // What a Wayland client of this session needs (on top of its own environment).
    void addClientEnvironment(QProcessEnvironment &env) const;
    // Tarvik started after this runs as a native client of this session.
    void addClientEnvironment(TarvikProcess &tarvik) const;
    // swaymsg with these arguments; its output, empty when it failed.
    QByteArray message(const QStringList &args) const;
    // The window (sway's tree node) of the process with this pid; empty when it has none.
    QJsonObject windowOf(qint64 pid) const;
    // The name of the workspace that shows now.
    QString focusedWorkspace() const;
    // A screenshot of the whole output (grim) into path.
    bool screenshot(const QString &path) const;

private:
    QString m_runtimeDir;
    QString m_socket;
    QString m_ipcSocket;
    QProcess m_sway;
};
