#pragma once

#include <QKeySequence>
#include <QObject>

// A system-wide hotkey: one key with modifiers. On X11 the key is grabbed on
// the root window; a key that another client holds is not registered. Without
// X11 (offscreen) and in a Wayland session nothing is registered.
class QHotkey : public QObject
{
    Q_OBJECT
public:
    QHotkey(const QKeySequence &shortcut, bool autoRegister = false, QObject *parent = nullptr);
    ~QHotkey() override; // ungrabs

    QKeySequence shortcut() const;
    bool isRegistered() const;
    // True when the hotkey is in the requested state afterwards.
    bool setRegistered(bool registered);
    // The last registration failed because another client holds the key; false after any
    // other failure (no X11, not a single grabbable chord) and while registered.
    bool isHeldElsewhere() const;
    // True where no program may take a key for itself (a Wayland session): there nothing is
    // registered, and the desktop's own shortcut settings bind keys to commands.
    static bool desktopBindsKeys();

signals:
    void activated();

private:
    QKeySequence m_shortcut;
    bool m_registered = false;
    bool m_heldElsewhere = false;
};
