#pragma once

#include <QKeySequence>
#include <QObject>

// A system-wide hotkey: one key with modifiers. On X11 the key is grabbed on
// the root window; a key that another client holds is not registered. Without
// X11 (Wayland, offscreen) nothing can be registered.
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

signals:
    void activated();

private:
    QKeySequence m_shortcut;
    bool m_registered = false;
};
