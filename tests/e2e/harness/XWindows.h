#pragma once

#include <QList>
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

} // namespace xwin
