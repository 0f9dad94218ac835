/*
 * Checks global hotkeys against a real X server by pressing keys with xdotool and by competing for
 * the same key grabs from a second X connection. A QHotkey tries to register in its constructor,
 * after which the tests look at its registration state, its activated signal, or what OtherClient
 * can still grab. Because the server refuses a grab that another client holds, a successful grab
 * by OtherClient proves that the hotkey left nothing behind. Grabs belong to the display, not to
 * the test object, so each test has to release its own before the next one starts.
 */
#include "hotkey/QHotkey.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>

// Another X client on the same display, with grabs of its own.
class OtherClient
{
public:
    // A null name means the display in DISPLAY, the one the test itself uses. The separate
    // connection matters: the server sees another client, so its grabs conflict with those of
    // QHotkey.
    OtherClient() : m_c(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    // Closing the connection makes the server drop this client's grabs; heldByOtherClient relies
    // on that to free the key.
    ~OtherClient() { xcb_disconnect(m_c); }

    // R with Ctrl+Alt plus the given lock modifiers; false on BadAccess.
    bool grabCtrlAltR(quint16 locks)
    {
        // The checked form hands a refusal to xcb_request_check instead of the event queue. That
        // call also waits for the server, so the grab is already in force when this method returns
        // true.
        const xcb_void_cookie_t cookie
                = xcb_grab_key_checked(m_c, 1, m_root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | locks, keycodeOfR(),
                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t *error = xcb_request_check(m_c, cookie);
        std::free(error);
        return !error;
    }

    // Every CapsLock/NumLock variant but the excluded one; false if any is taken.
    bool grabLockVariants(int excluded = -1)
    {
        bool all = true;
        // X matches a grab against the exact modifier state, so one shortcut needs four grabs: no
        // lock, CapsLock, NumLock and both. The default of -1 equals none of these masks and
        // excludes nothing. The grab call stands to the left of && so that the remaining variants
        // are still attempted after one was refused.
        for (int locks : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)}) {
            if (locks != excluded)
                all = grabCtrlAltR(quint16(locks)) && all;
        }
        return all;
    }

private:
    xcb_keycode_t keycodeOfR()
    {
        const xcb_setup_t *setup = xcb_get_setup(m_c);
        // Both ends of the range count: keycodes 8 to 255 make 248 keys.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto *reply = xcb_get_keyboard_mapping_reply(m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, count),
                                                     nullptr);
        xcb_keycode_t found = 0;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        // The keysyms lie in one flat array, a fixed number per key. With 7 per key and a lowest
        // keycode of 8, a hit at index 133 gives 8 + 133 / 7 = 27. Zero means not found yet, since
        // X keycodes start at 8.
        for (int i = 0; i < count * reply->keysyms_per_keycode && !found; ++i) {
            if (syms[i] == XK_r)
                found = xcb_keycode_t(setup->min_keycode + i / reply->keysyms_per_keycode);
        }
        // The caller owns the reply, and syms points into it, so it can only be freed after the
        // search.
        std::free(reply);
        return found;
    }

    xcb_connection_t *m_c;
    xcb_window_t m_root;
};

class HotkeyTest : public QObject
{
    Q_OBJECT

    static bool xdotool(const QString &keys)
    {
        // Blocks until xdotool has exited. A missing or crashed tool gives a negative code and so
        // also counts as failure.
        return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
    }

private slots:
    // When this check fails, Qt Test runs none of the other test functions.
    void initTestCase() { QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X display"); }

    void pressActivates_data()
    {
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("lockKey");
        QTest::newRow("Ctrl+Alt+R") << "Ctrl+Alt+R"
                                    << "ctrl+alt+r"
                                    << "";
        QTest::newRow("Ctrl+Alt+R with NumLock") << "Ctrl+Alt+R"
                                                 << "ctrl+alt+r"
                                                 << "Num_Lock";
        QTest::newRow("Ctrl+Alt+R with CapsLock") << "Ctrl+Alt+R"
                                                  << "ctrl+alt+r"
                                                  << "Caps_Lock";
        QTest::newRow("Ctrl+Shift+Space") << "Ctrl+Shift+Space"
                                          << "ctrl+shift+space"
                                          << "";
        QTest::newRow("Alt+F5") << "Alt+F5"
                                << "alt+F5"
                                << "";
        QTest::newRow("Ctrl+Alt+5") << "Ctrl+Alt+5"
                                    << "ctrl+alt+5"
                                    << "";
    }
    void pressActivates()
    {
        QFETCH(QString, shortcut);
        QFETCH(QString, keys);
        QFETCH(QString, lockKey);
        QHotkey hotkey(QKeySequence(shortcut), true);
        QVERIFY(hotkey.isRegistered());
        // The spy has to exist before the keys are pressed, or an activation could go unrecorded.
        QSignalSpy spy(&hotkey, &QHotkey::activated);
        if (!lockKey.isEmpty())
            QVERIFY(xdotool(lockKey));
        // The result is only stored here: a failing QVERIFY returns at once and would leave the
        // lock key switched on for the following rows.
        const bool pressed = xdotool(keys);
        if (!lockKey.isEmpty())
            xdotool(lockKey); // toggle back for the next rows
        QVERIFY(pressed);
        // Waiting runs the event loop, which the blocking xdotool calls do not. The count of 1
        // then rules out a press reported twice, for instance once per lock variant.
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.count(), 1);
    }

    void otherKeyDoesNotActivate()
    {
        QHotkey hotkey(QKeySequence(QStringLiteral("Ctrl+Alt+R")), true);
        QSignalSpy spy(&hotkey, &QHotkey::activated);
        QVERIFY(xdotool(QStringLiteral("ctrl+r")));
        QVERIFY(xdotool(QStringLiteral("ctrl+alt+t")));
        // Passing takes the full half second, since only silence proves that neither Ctrl+R nor
        // Ctrl+Alt+T matched.
        QVERIFY(!spy.wait(500));
    }

    void heldByOtherClient_data()
    {
        QTest::addColumn<int>("locks");
        QTest::newRow("plain") << 0;
        QTest::newRow("NumLock variant only") << int(XCB_MOD_MASK_2);
        QTest::newRow("CapsLock variant only") << int(XCB_MOD_MASK_LOCK);
    }
    void heldByOtherClient()
    {
        QFETCH(int, locks);
        {
            // The inner scope ends this client's connection, and with it the grab, before the last
            // part of the test.
            OtherClient other;
            QVERIFY(other.grabCtrlAltR(quint16(locks)));
            QHotkey hotkey(QKeySequence(QStringLiteral("Ctrl+Alt+R")), true);
            QVERIFY(!hotkey.isRegistered());
            QVERIFY(hotkey.isHeldElsewhere());
            QVERIFY(!hotkey.setRegistered(true));
            QVERIFY(hotkey.isHeldElsewhere());
            // The failed attempt kept none of the other variants.
            OtherClient third;
            // Runs while the other client still holds its variant. For the NumLock row (mask 16)
            // this grabs 0, 2 and 18, which works only if the failed registration gave them all
            // back.
            QVERIFY(third.grabLockVariants(locks));
        }
        // Once the other client is gone the key is free again.
        QHotkey hotkey(QKeySequence(QStringLiteral("Ctrl+Alt+R")), true);
        QVERIFY(hotkey.isRegistered());
        QVERIFY(!hotkey.isHeldElsewhere());
    }

    void releasesGrab_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("destroyed") << true;
        QTest::newRow("unregistered") << false;
    }
    void releasesGrab()
    {
        QFETCH(bool, destroy);
        // Held by pointer so that one row can destroy the hotkey in the middle of the test while
        // the other only unregisters it.
        auto hotkey = std::make_unique<QHotkey>(QKeySequence(QStringLiteral("Ctrl+Alt+R")), true);
        QVERIFY(hotkey->isRegistered());
        OtherClient other;
        QVERIFY(!other.grabCtrlAltR(0));
        if (destroy) {
            hotkey.reset();
        } else {
            QVERIFY(hotkey->setRegistered(false));
            QVERIFY(!hotkey->isRegistered());
        }
        // All four variants have to be free now; a single leftover grab makes this false.
        QVERIFY(other.grabLockVariants());
    }

    void sharedChordOutlivesOneHolder()
    {
        // Two objects in one process may hold the same chord. Destroying the first must not take
        // away the grab that the second still needs.
        auto first = std::make_unique<QHotkey>(QKeySequence(QStringLiteral("Ctrl+Alt+R")), true);
        QHotkey second(QKeySequence(QStringLiteral("Ctrl+Alt+R")), true);
        QVERIFY(first->isRegistered());
        QVERIFY(second.isRegistered());
        first.reset();
        QSignalSpy spy(&second, &QHotkey::activated);
        QVERIFY(xdotool(QStringLiteral("ctrl+alt+r")));
        QVERIFY(spy.wait(5000));
    }

    void unusableShortcuts_data()
    {
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::newRow("empty") << QKeySequence();
        // A hotkey is a single chord, so a sequence of two has to be refused as a whole, not
        // registered by its first part.
        QTest::newRow("two chords") << QKeySequence(QStringLiteral("Ctrl+A, B"));
        QTest::newRow("modifier only") << QKeySequence(int(Qt::CTRL) | int(Qt::Key_Shift));
        QTest::newRow("not a key sequence")
                << QKeySequence::fromString(QStringLiteral("Strg+Nichts"), QKeySequence::NativeText);
    }
    void unusableShortcuts()
    {
        QFETCH(QKeySequence, shortcut);
        QHotkey hotkey(shortcut, true);
        QVERIFY(!hotkey.isRegistered());
        QVERIFY(!hotkey.setRegistered(true));
        // Nobody holds it: it cannot be a global hotkey at all.
        QVERIFY(!hotkey.isHeldElsewhere());
    }
};

// This needs a GUI application, not a guiless one, because the platform name and the hotkeys
// depend on the X connection.
QTEST_MAIN(HotkeyTest)
#include "tst_hotkey.moc"
