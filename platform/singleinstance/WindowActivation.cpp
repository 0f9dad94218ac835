#include "WindowActivation.h"

#include "os/DesktopSession.h"

#include <QWidget>
#include <QX11Info>

void bringWindowForward(QWidget *window, const QByteArray &startupId)
{
    if (!window)
        return;
    const bool wasShown = window->isVisible();
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    // The id ends the launcher's busy cursor and lets the window manager judge the request by
    // the time of the click that started it; Qt passes it with the next window that maps.
    if (!wasShown && !startupId.isEmpty() && QX11Info::isPlatformX11())
        QX11Info::setNextStartupId(startupId);
    if (wasShown && !window->isActiveWindow() && isWaylandSession()) {
        window->hide();
        window->show();
    } else if (!wasShown) {
        window->show();
    }
    window->raise();
    window->activateWindow();
}
