#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

// X windows seen through the X tools (xdotool, xprop, xwininfo) on $DISPLAY.
namespace xwin {

using Window = quint64;

// Windows whose _NET_WM_PID is pid; with a title part, only those whose title contains it.
QList<Window> windowsOf(qint64 pid, const QString &titlePart = QString());
QString title(Window window);
// The atoms of _NET_WM_STATE without their prefix, e.g. "HIDDEN", "MAXIMIZED_VERT", "FULLSCREEN".
QStringList netWmState(Window window);
bool isViewable(Window window);
QSize size(Window window);
Window activeWindow();

// Activates the window through the window manager and types keys (xdotool key syntax,
// e.g. "ctrl+q") as the keyboard would, so the window manager's own bindings apply too.
bool pressKeys(Window window, const QString &keys);
// Right-clicks the middle of the window.
bool rightClick(Window window);
// Clicks (clicks times, button 1 = left) at point inside the window, as the mouse would.
bool click(Window window, const QPoint &point, int button = 1, int clicks = 1);

// The viewable (mapped, with mapped ancestors) windows whose _NET_WM_PID is pid.
QList<Window> viewableWindowsOf(qint64 pid);
// Position on the root window and size; an empty rectangle when the window is gone.
QRect geometry(Window window);
// Override-redirect windows (pop-ups, tool tips, balloons) bypass the window manager.
bool isOverrideRedirect(Window window);
QSize screenSize();
// Types text through XTEST into whatever has the keyboard focus.
bool typeText(const QString &text);

} // namespace xwin
