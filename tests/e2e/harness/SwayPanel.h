#pragma once

#include "SwayDesktop.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The panel and the notification server of a sway session: waybar with its tray (a real
// org.kde.StatusNotifierWatcher and host) and mako (org.freedesktop.Notifications), both on
// this process's session bus. Each can stop and start again, as when a panel restarts.
class SwayPanel
{
public:
    explicit SwayPanel(const SwayDesktop &desktop) : m_desktop(desktop) { }
    ~SwayPanel();

    // waybar with only its tray, at the top of the output.
    bool startTray();
    void stopTray();
    bool startNotifier();
    void stopNotifier();
    // makoctl with these arguments; its output, empty when it failed.
    QByteArray makoctl(const QStringList &args) const;

private:
    QProcessEnvironment environment() const;
    bool start(QProcess &process, const QString &program, const QStringList &args);

    const SwayDesktop &m_desktop;
    QTemporaryDir m_dir;
    QProcess m_waybar;
    QProcess m_mako;
};
