#include "QHotkey.h"

#include "X11HotkeyGrabber.h"
#include "os/DesktopSession.h"

QHotkey::QHotkey(const QKeySequence &shortcut, bool autoRegister, QObject *parent)
    : QObject(parent), m_shortcut(shortcut)
{
    // The result is dropped here; isRegistered() tells whether it worked.
    if (autoRegister)
        setRegistered(true);
}

QHotkey::~QHotkey() { setRegistered(false); }

QKeySequence QHotkey::shortcut() const { return m_shortcut; }

bool QHotkey::isRegistered() const { return m_registered; }

bool QHotkey::isHeldElsewhere() const { return m_heldElsewhere; }

bool QHotkey::desktopBindsKeys()
{
    // Through Xwayland a grab fires only while an X11 window has the keyboard: no global key.
    return isWaylandSession();
}

bool QHotkey::setRegistered(bool registered)
{
    if (registered == m_registered)
        return true;
    X11HotkeyGrabber *grabber = desktopBindsKeys() ? nullptr : X11HotkeyGrabber::instance();
    if (registered) {
        // A global hotkey is a single chord; "Ctrl+A, B" cannot be grabbed.
        const X11HotkeyGrabber::Result result = grabber && m_shortcut.count() == 1
                                                        ? grabber->add(this, m_shortcut[0])
                                                        : X11HotkeyGrabber::Result::NoSuchKey;
        m_heldElsewhere = result == X11HotkeyGrabber::Result::HeldElsewhere;
        if (result != X11HotkeyGrabber::Result::Grabbed)
            return false;
    } else if (grabber) {
        grabber->remove(this);
    }
    m_registered = registered;
    return true;
}
