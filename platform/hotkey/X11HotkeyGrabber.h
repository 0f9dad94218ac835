#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QPointer>

class QHotkey;

// Grabs hotkeys on the X11 root window and turns their key presses into
// QHotkey::activated(). One grab per key and modifiers, shared by every
// QHotkey of this process with that chord.
class X11HotkeyGrabber : public QAbstractNativeEventFilter
{
public:
    // Null when the application does not run on X11.
    static X11HotkeyGrabber *instance();

    enum class Result { Grabbed, HeldElsewhere, NoSuchKey };

    // chord is a Qt key with its modifiers, as in QKeySequence::operator[].
    Result add(QHotkey *hotkey, int chord);
    void remove(QHotkey *hotkey);

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

    // X keysym for a Qt key (without modifiers); 0 when there is none.
    static quint32 keysymFor(int qtKey);

private:
    X11HotkeyGrabber() = default;

    struct Chord
    {
        quint8 keycode;
        quint16 modifiers;
        bool operator==(const Chord &o) const { return keycode == o.keycode && modifiers == o.modifiers; }
    };
    friend uint qHash(const Chord &c, uint seed) { return ::qHash((uint(c.keycode) << 16) | c.modifiers, seed); }

    bool grab(const Chord &chord);
    void ungrab(const Chord &chord);

    QHash<Chord, QList<QHotkey *>> m_hotkeys;
    QHash<QHotkey *, Chord> m_chordOf;
};
