/*
 * Picks the way pop-ups reach the screen from Qt's platform plugin first and the session's
 * environment second.
 */
#include "PopupSurface.h"

#include <QGuiApplication>
#include <QX11Info>

namespace {
bool onWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
} // namespace

PopupSurface popupSurface()
{
    if (!QX11Info::isPlatformX11())
        return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ? PopupSurface::DesktopNotification
                                                                                    : PopupSurface::PlacedWindow;
    // Under Xwayland Qt reports X11 as well, so only the environment tells it from a real X11
    // session; either variable is enough.
    return onWaylandSession() ? PopupSurface::UnmanagedWindow : PopupSurface::PlacedWindow;
}

bool popupOpacityShows() { return QX11Info::isPlatformX11() && QX11Info::isCompositingManagerRunning(); }
