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

    // Before start(): the session runs Xwayland, on a display of its own in the private /tmp.
    void enableXwayland() { m_xwayland = true; }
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
    // The X display of the session's Xwayland (":1"); empty before it listens.
    QString xwaylandDisplay() const;
    // Waits for Xwayland and lets root's clients (Tarvik, the X tools) on it: it admits only
    // the desktop's user.
    bool admitRootToXwayland() const;
    // What an X11 client of the session needs: Xwayland's display on a Wayland session.
    void addXwaylandClientEnvironment(QProcessEnvironment &env) const;

    // A session bus of the desktop's user, which clients of the session then use, with mako
    // on it as the desktop's notification server.
    bool startNotificationServer();
    QString sessionBusAddress() const { return m_busAddress; }

    // A screenshot of the whole output (grim) into path.
    bool screenshot(const QString &path) const;

private:
    QString m_runtimeDir;
    QString m_socket;
    QString m_ipcSocket;
    QProcess m_sway;
    bool m_xwayland = false;
    QString m_busAddress;
    QProcess m_bus;
    QProcess m_mako;
};
