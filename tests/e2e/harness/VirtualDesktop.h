#pragma once

#include <QByteArray>
#include <QProcess>

#include <memory>

// A display of the test's own: Xvfb with openbox and, when asked, the trayer tray host. It
// becomes this process's DISPLAY (for the X tools and the Tarvik started after it) until it
// is destroyed.
class VirtualDesktop
{
public:
    VirtualDesktop() = default;
    ~VirtualDesktop();
    VirtualDesktop(const VirtualDesktop &) = delete;
    VirtualDesktop &operator=(const VirtualDesktop &) = delete;

    // Xvfb and the window manager, without a tray host.
    bool start();
    // Starts trayer and waits until it has mapped its window.
    bool startTrayHost();

private:
    // Xvfb on display number, if its lock is free and the server comes up.
    bool startServer(int number);
    std::unique_ptr<QProcess> startProgram(const QString &program, const QStringList &args);

    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<QProcess> m_trayHost;
    QByteArray m_previousDisplay;
    bool m_displaySet = false;
    int m_lockFd = -1; // the display number's lock, held while the server lives
};
