#pragma once

#include <QByteArray>

class QWidget;

// Brings a top-level window to the user: shown, not minimised, raised and with the keyboard.
// startupId is the X11 startup id of the program start that asks for it, empty when none.
//
// On X11 the window manager raises and focuses on request. On a Wayland session (natively or
// through Xwayland) a program may not raise its own window, and Qt 5.15 has no activation
// protocol; what compositors do give the keyboard to is a window that is newly mapped, so a
// window that is not already active there is hidden and shown again.
void bringWindowForward(QWidget *window, const QByteArray &startupId = QByteArray());
