/*
 * Grabs key chords on the X11 root window and hands each matching key press to the hotkeys
 * registered for it. A Qt chord becomes a keysym, then a keycode of the current keyboard, and that
 * keycode with its X modifiers is the key under which holders are stored. Hotkeys with equal keys
 * share one set of grabs: the first holder takes it and the last one to leave releases it. Two
 * maps, chord to holders and hotkey to chord, must change together, because removal starts from
 * the hotkey and event delivery from the chord.
 */
#include "X11HotkeyGrabber.h"

#include "QHotkey.h"

#include <QCoreApplication>
#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <iterator>

namespace {

// The modifiers that tell chords apart. Masking an event's state with them drops lock and mouse
// button bits: Ctrl with NumLock on arrives as 0x14 and is looked up as 0x04.
constexpr quint16 ChordModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
// CapsLock and NumLock (Mod2 on every common layout) must not stop the hotkey,
// so each chord is grabbed with all their combinations.
const quint16 LockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

quint16 xModifiersFor(int chord)
{
    quint16 mods = 0;
    if (chord & Qt::ShiftModifier)
        mods |= XCB_MOD_MASK_SHIFT;
    if (chord & Qt::ControlModifier)
        mods |= XCB_MOD_MASK_CONTROL;
    if (chord & Qt::AltModifier)
        mods |= XCB_MOD_MASK_1;
    if (chord & Qt::MetaModifier)
        mods |= XCB_MOD_MASK_4;
    return mods;
}

struct SpecialKey
{
    int qt;
    quint32 keysym;
};

// Backtab shares Tab's keysym because Qt reports Shift+Tab as Backtab, while the physical key to
// grab is the same.
const SpecialKey SpecialKeys[] = {
        {Qt::Key_Escape, XK_Escape},  {Qt::Key_Tab, XK_Tab},
        {Qt::Key_Backtab, XK_Tab},    {Qt::Key_Backspace, XK_BackSpace},
        {Qt::Key_Return, XK_Return},  {Qt::Key_Enter, XK_KP_Enter},
        {Qt::Key_Insert, XK_Insert},  {Qt::Key_Delete, XK_Delete},
        {Qt::Key_Pause, XK_Pause},    {Qt::Key_Print, XK_Print},
        {Qt::Key_SysReq, XK_Sys_Req}, {Qt::Key_Clear, XK_Clear},
        {Qt::Key_Home, XK_Home},      {Qt::Key_End, XK_End},
        {Qt::Key_Left, XK_Left},      {Qt::Key_Up, XK_Up},
        {Qt::Key_Right, XK_Right},    {Qt::Key_Down, XK_Down},
        {Qt::Key_PageUp, XK_Prior},   {Qt::Key_PageDown, XK_Next},
        {Qt::Key_Menu, XK_Menu},      {Qt::Key_Help, XK_Help},
        {Qt::Key_Space, XK_space},
};

} // namespace

// The platform test runs on every call, ahead of the static, so a null answer is not remembered.
X11HotkeyGrabber *X11HotkeyGrabber::instance()
{
    if (!QX11Info::isPlatformX11() || !QX11Info::connection() || !QX11Info::display())
        return nullptr;
    // Lives as long as the application; the filter is removed with it.
    static X11HotkeyGrabber *grabber = [] {
        auto *g = new X11HotkeyGrabber;
        QCoreApplication::instance()->installNativeEventFilter(g);
        return g;
    }();
    return grabber;
}

// Letters map to the lowercase keysyms, so Key_C (0x43) gives 0x63; they must be tested before the
// Latin-1 fallback, which would return the code unchanged.
quint32 X11HotkeyGrabber::keysymFor(int qtKey)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return XK_a + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return XK_F1 + (qtKey - Qt::Key_F1);
    for (const SpecialKey &k : SpecialKeys) {
        if (k.qt == qtKey)
            return k.keysym;
    }
    // Digits, punctuation and Latin-1 letters: Qt's key code is the keysym.
    if (qtKey > 0x20 && qtKey <= 0xff)
        return quint32(qtKey);
    return 0;
}

// The hotkey must not be held already, since m_chordOf keeps one chord per hotkey;
// QHotkey::setRegistered ensures this by returning early.
X11HotkeyGrabber::Result X11HotkeyGrabber::add(QHotkey *hotkey, int chord)
{
    const quint32 keysym = keysymFor(chord & ~Qt::KeyboardModifierMask);
    if (!keysym)
        return Result::NoSuchKey;
    // Zero means that no key of the current layout produces this keysym.
    const KeyCode keycode = XKeysymToKeycode(QX11Info::display(), keysym);
    if (!keycode)
        return Result::NoSuchKey;
    const Chord key {keycode, xModifiersFor(chord)};

    // operator[] inserts an empty list for a new chord, so a failed grab has to take it out again.
    QList<QHotkey *> &holders = m_hotkeys[key];
    if (holders.isEmpty() && !grab(key)) {
        m_hotkeys.remove(key);
        return Result::HeldElsewhere;
    }
    holders.append(hotkey);
    m_chordOf.insert(hotkey, key);
    return Result::Grabbed;
}

void X11HotkeyGrabber::remove(QHotkey *hotkey)
{
    const auto it = m_chordOf.find(hotkey);
    if (it == m_chordOf.end())
        return;
    // Copied, because erasing the entry invalidates the iterator.
    const Chord key = *it;
    m_chordOf.erase(it);
    QList<QHotkey *> &holders = m_hotkeys[key];
    holders.removeAll(hotkey);
    if (holders.isEmpty()) {
        m_hotkeys.remove(key);
        ungrab(key);
    }
}

bool X11HotkeyGrabber::grab(const Chord &chord)
{
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t root = QX11Info::appRootWindow();
    xcb_void_cookie_t cookies[std::size(LockVariants)];
    // Ctrl alone (0x04) is requested as 0x04, 0x06, 0x14 and 0x16. The checked form ties each
    // error to its cookie instead of the event queue.
    for (size_t i = 0; i < std::size(LockVariants); ++i)
        cookies[i] = xcb_grab_key_checked(c, 1, root, chord.modifiers | LockVariants[i], chord.keycode,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    bool ok = true;
    // No early exit: each cookie is checked, so every error is collected and freed.
    for (const xcb_void_cookie_t &cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
            ok = false; // BadAccess: another client holds this chord
            std::free(error);
        }
    }
    // Half a grab would swallow the key in some lock states and miss it in others.
    if (!ok)
        ungrab(chord);
    return ok;
}

void X11HotkeyGrabber::ungrab(const Chord &chord)
{
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t root = QX11Info::appRootWindow();
    // Releases only this client's grabs, so variants held by others are untouched.
    for (const quint16 variant : LockVariants)
        xcb_ungrab_key(c, chord.keycode, root, chord.modifiers | variant);
    // The ungrab requests are only buffered until this flush, which does not wait for a reply.
    xcb_flush(c);
}

bool X11HotkeyGrabber::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events made with SendEvent and is not part of the type.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    const auto *press = static_cast<const xcb_key_press_event_t *>(message);
    const auto it = m_hotkeys.constFind(Chord {press->detail, quint16(press->state & ChordModifiers)});
    if (it == m_hotkeys.constEnd())
        return false;

    // A slot may delete any hotkey, so emit to a snapshot that notices deletions.
    QList<QPointer<QHotkey>> targets;
    // The iterator is not used once emitting starts, as a slot may change m_hotkeys.
    for (QHotkey *hotkey : *it)
        targets.append(hotkey);
    for (const QPointer<QHotkey> &hotkey : targets) {
        if (hotkey)
            emit hotkey->activated();
    }
    return true;
}
