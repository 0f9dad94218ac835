// The global hotkeys: the balloon when another program holds the chord, the window they bring
// back, and the settings window that changes them without a restart.
#include "ClientUnderTest.h"
#include "KeyGrabber.h"
#include "Tools.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QSettings>
#include <QtTest>

#include <optional>

class E2eHotkey : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void balloon_data();
    void balloon();
    void bringsWindowBack_data();
    void bringsWindowBack();
    void changedInSettingsActsAtOnce();
    void takenCombinationIsReported();
    void quickSearchOpensTheFindBar_data();
    void quickSearchOpensTheFindBar();
    void quickSearchBoxActsAtOnce();
};

namespace {

const int kQuietMs = 8000;
const int kStartMs = 60000;
const QString kShortCuts = QStringLiteral("ShortCutSettings");
const QString kOpenSoftware = QStringLiteral("openSoftware");
const QString kEnableQuickSearch = QStringLiteral("enableQuickSearch");
const QString kSettingsTitle = QStringLiteral("系统设置");
const QString kFailureBoxTitle = QStringLiteral("全局热键提醒");
// Row 4 of the page list; the list has the focus when the window opens.
const QStringList kToHotkeyPage {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                                 QStringLiteral("Down")};

// Opens 设置 with Ctrl+S and types keys into it; 0 when that did not work.
xwin::Window typeIntoSettings(ClientUnderTest &client, const QStringList &keys)
{
    if (!xwin::pressKeys(client.window, QStringLiteral("ctrl+s")))
        return 0;
    const xwin::Window settings = client.tarvik.waitForWindow(kSettingsTitle, 15000);
    if (settings == 0 || !waitUntil([&] { return xwin::isViewable(settings); }, 15000))
        return 0;
    for (const QString &key : keys)
        if (!xwin::pressKeys(settings, key))
            return 0;
    return settings;
}

// Return (确定) in the settings window, which then closes.
bool confirmSettings(ClientUnderTest &client, xwin::Window settings)
{
    return xwin::pressKeys(settings, QStringLiteral("Return"))
           && waitUntil(
                   [&] { return client.tarvik.waitForWindow(kSettingsTitle, 100) == 0 || !xwin::isViewable(settings); },
                   15000);
}

QVariant stored(const ClientUnderTest &client, const QString &key)
{
    return QSettings(client.home.settingsFile(), QSettings::IniFormat).value(key);
}

// Whether Tarvik holds keys now: another client cannot grab them then.
bool heldByTarvik(const QString &keys)
{
    KeyGrabber other;
    return !other.grab(keys);
}

bool hideAndPress(ClientUnderTest &client, const QString &keys)
{
    return xwin::pressKeys(client.window, QStringLiteral("alt+F4"))
           && waitUntil([&] { return !xwin::isViewable(client.window); }, 15000)
           && runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys})
                      .ok();
}

// A viewable override-redirect window of Tarvik other than the main window and the tray
// icon: the balloon that Qt draws itself where the tray cannot show messages. Looks from
// the start until the main page has connected and a few seconds more.
std::optional<QRect> watchForBalloon(ClientUnderTest &client)
{
    QDeadlineTimer deadline(kStartMs);
    // A default-made timer has already expired, so it means something only together with the
    // connected flag, once it has been set below.
    QDeadlineTimer settled;
    bool connected = false;
    std::optional<QRect> balloon;
    waitUntil(
            [&] {
                for (xwin::Window window : xwin::viewableWindowsOf(client.tarvik.pid())) {
                    const QRect geometry = xwin::geometry(window);
                    // The size limits leave out small windows such as a tray icon: one of 24 by 24
                    // is skipped, one of 300 by 80 goes on to the override-redirect test.
                    if (window != client.window && geometry.width() > 64 && geometry.height() > 32
                        && xwin::isOverrideRedirect(window)) {
                        balloon = geometry;
                        return true;
                    }
                }
                // A timeout of 0 looks at the events without waiting, so the scan for a
                // short-lived balloon is not held up.
                if (!connected
                    && client.service.waitForEvent(QStringLiteral("bridge:connected"), 0,
                                                   onPage(QStringLiteral("/")))) {
                    connected = true;
                    settled.setRemainingTime(3000);
                }
                // This test does not go through startClient, so the main window is looked up here
                // on each pass until it appears.
                if (client.window == 0) {
                    const QList<xwin::Window> main = xwin::windowsOf(client.tarvik.pid(), QStringLiteral("塔维克"));
                    client.window = main.isEmpty() ? 0 : main.first();
                }
                // Ends the watch without a balloon: three seconds after the page connected, at the
                // deadline, or when the client has died. The limit given to waitUntil is five
                // seconds longer, so the deadline in here comes first.
                return (connected && settled.hasExpired()) || deadline.hasExpired() || !client.tarvik.isRunning();
            },
            kStartMs + 5000, 100);
    return balloon;
}

} // namespace

// When this fails, Qt Test runs none of the other test functions.
void E2eHotkey::initTestCase() { QVERIFY2(keyGrabberAvailable(), "tests/e2e/tools was not built"); }

void E2eHotkey::balloon_data()
{
    QTest::addColumn<QVariant>("openSoftware");
    QTest::addColumn<QString>("heldByOther");
    QTest::addColumn<bool>("expectBalloon");

    QTest::newRow("default Ctrl+Alt+R held by another program") << QVariant() << QStringLiteral("ctrl+alt+r") << true;
    QTest::newRow("stored Ctrl+Alt+R held by another program")
            << QVariant(QStringLiteral("Ctrl+Alt+R")) << QStringLiteral("ctrl+alt+r") << true;
    QTest::newRow("another chord held, no conflict")
            << QVariant(QStringLiteral("Ctrl+Alt+R")) << QStringLiteral("ctrl+alt+t") << false;
    // QVariant(QString()) is valid, so an empty hotkey is really stored; the plain QVariant() of
    // the first row stores nothing and leaves the default.
    QTest::newRow("empty hotkey while Ctrl+Alt+R is held")
            << QVariant(QString()) << QStringLiteral("ctrl+alt+r") << false;
}

void E2eHotkey::balloon()
{
    QFETCH(QVariant, openSoftware);
    QFETCH(QString, heldByOther);
    QFETCH(bool, expectBalloon);

    ClientUnderTest client;
    QVERIFY(client.startService());
    if (openSoftware.isValid())
        client.home.writeSettings(kShortCuts, kOpenSoftware, openSoftware);
    KeyGrabber other;
    // The chord has to be taken before the client starts, or the client would get it first and
    // have no conflict to report.
    QVERIFY(other.grab(heldByOther));

    // Started directly, so that the watch covers the start-up itself and cannot miss an early
    // balloon.
    QVERIFY(client.tarvik.start(client.service.baseUrl()));
    const std::optional<QRect> balloon = watchForBalloon(client);
    // The watch also ends when the client dies, which would otherwise pass for "no balloon".
    QVERIFY(client.tarvik.isRunning());
    QVERIFY(client.tarvik.waitForWindow(QStringLiteral("塔维克")) != 0);
    QVERIFY(client.tarvik.waitForTrayIcon() != 0);
    QCOMPARE(bool(balloon), expectBalloon);
    if (balloon) {
        // Beside the tray, which sits at the top right of the screen.
        const QSize screen = xwin::screenSize();
        // Only the quarter of the screen is checked: at 1920 by 1080 the centre must lie right of
        // 960 and above 540.
        QVERIFY2(balloon->center().x() > screen.width() / 2 && balloon->center().y() < screen.height() / 2,
                 qPrintable(QStringLiteral("balloon at %1,%2 %3x%4")
                                    .arg(balloon->x())
                                    .arg(balloon->y())
                                    .arg(balloon->width())
                                    .arg(balloon->height())));
    }
    // The client must not have taken the chord away, and the conflict must have lasted for the
    // whole watch.
    QVERIFY(other.isHolding());
}

void E2eHotkey::bringsWindowBack_data()
{
    QTest::addColumn<QVariant>("openSoftware");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("registered");

    QTest::newRow("default Ctrl+Alt+R") << QVariant() << QStringLiteral("ctrl+alt+r") << true;
    QTest::newRow("stored Ctrl+Alt+T") << QVariant(QStringLiteral("Ctrl+Alt+T")) << QStringLiteral("ctrl+alt+t")
                                       << true;
    // Presses the default chord, to show that an empty setting does not fall back to it.
    QTest::newRow("empty registers nothing") << QVariant(QString()) << QStringLiteral("ctrl+alt+r") << false;
}

void E2eHotkey::bringsWindowBack()
{
    QFETCH(QVariant, openSoftware);
    QFETCH(QString, keys);
    QFETCH(bool, registered);

    ClientUnderTest client;
    QVERIFY(client.startService());
    if (openSoftware.isValid())
        client.home.writeSettings(kShortCuts, kOpenSoftware, openSoftware);
    QVERIFY(client.startClient());

    // While Tarvik holds the chord nobody else can take it.
    {
        // The grab must fail exactly when the client has registered the chord. In the empty row it
        // succeeds, and the block ends this grabber's life before the keys are pressed below.
        KeyGrabber other;
        QCOMPARE(!other.grab(keys), registered);
    }

    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("alt+F4")));
    QVERIFY(waitUntil([&] { return !xwin::isViewable(client.window); }, 15000));
    // No window is named, so xdotool injects the keys as input to the whole display, where key
    // grabs take effect; events sent to a single window would not trigger them.
    QVERIFY(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys}).ok());
    if (registered) {
        QVERIFY(waitUntil([&] { return xwin::isViewable(client.window); }, 15000));
        // Being visible is not enough: the window must also become the active one.
        QVERIFY(waitUntil([&] { return xwin::activeWindow() == client.window; }, 15000));
    } else {
        QVERIFY(!waitUntil([&] { return xwin::isViewable(client.window); }, kQuietMs));
    }
    QVERIFY(client.tarvik.isRunning());
}

void E2eHotkey::changedInSettingsActsAtOnce()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    QVERIFY(heldByTarvik(QStringLiteral("ctrl+alt+r")));

    // Tab leads from the page list into the capture box, a second Tab out of it.
    const xwin::Window settings = typeIntoSettings(
            client,
            kToHotkeyPage + QStringList {QStringLiteral("Tab"), QStringLiteral("ctrl+shift+k"), QStringLiteral("Tab")});
    QVERIFY(settings != 0);
    QVERIFY(confirmSettings(client, settings));
    QCOMPARE(stored(client, QStringLiteral("ShortCutSettings/openSoftware")), QVariant(QStringLiteral("Ctrl+Shift+K")));

    // The old combination is free at once, the new one is Tarvik's and brings the window back.
    QVERIFY(!heldByTarvik(QStringLiteral("ctrl+alt+r")));
    QVERIFY(heldByTarvik(QStringLiteral("ctrl+shift+k")));
    QVERIFY(hideAndPress(client, QStringLiteral("ctrl+shift+k")));
    QVERIFY(waitUntil([&] { return xwin::isViewable(client.window); }, 15000));
    QVERIFY(waitUntil([&] { return xwin::activeWindow() == client.window; }, 15000));
}

void E2eHotkey::takenCombinationIsReported()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());

    const xwin::Window settings = typeIntoSettings(
            client,
            kToHotkeyPage + QStringList {QStringLiteral("Tab"), QStringLiteral("ctrl+shift+k"), QStringLiteral("Tab")});
    QVERIFY(settings != 0);
    // Taken after the capture: a held combination never reaches the capture box.
    KeyGrabber other;
    QVERIFY(other.grab(QStringLiteral("ctrl+shift+k")));
    QVERIFY(xwin::pressKeys(settings, QStringLiteral("Return")));

    const xwin::Window box = client.tarvik.waitForWindow(kFailureBoxTitle, 15000);
    QVERIFY2(box != 0, "no box about the taken combination");
    QVERIFY(waitUntil([&] { return xwin::isViewable(box); }, 15000));
    // The value is stored as chosen; the settings window stays open for another combination.
    QCOMPARE(stored(client, QStringLiteral("ShortCutSettings/openSoftware")), QVariant(QStringLiteral("Ctrl+Shift+K")));
    QVERIFY(xwin::pressKeys(box, QStringLiteral("Return")));
    QVERIFY(waitUntil([&] { return !xwin::isViewable(box); }, 15000));
    QVERIFY(xwin::isViewable(settings));
    QVERIFY(other.isHolding());
    QVERIFY(!heldByTarvik(QStringLiteral("ctrl+alt+r")));
    QVERIFY(client.tarvik.isRunning());
}

void E2eHotkey::quickSearchOpensTheFindBar_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("启用 checked") << true;
    QTest::newRow("启用 unchecked") << false;
}

void E2eHotkey::quickSearchOpensTheFindBar()
{
    QFETCH(bool, enabled);
    ClientUnderTest client;
    QVERIFY(client.startService());
    client.home.writeSettings(kShortCuts, kEnableQuickSearch, enabled);
    QVERIFY(client.startClient());
    // The stored default combination of 快捷搜索.
    QCOMPARE(heldByTarvik(QStringLiteral("ctrl+alt+s")), enabled);
    const int fullHeight = client.mainPageHeight();
    QVERIFY(fullHeight > 0);

    QVERIFY(hideAndPress(client, QStringLiteral("ctrl+alt+s")));
    if (!enabled) {
        QVERIFY(!waitUntil([&] { return xwin::isViewable(client.window); }, kQuietMs));
        return;
    }
    QVERIFY(waitUntil([&] { return xwin::isViewable(client.window); }, 15000));
    QVERIFY(waitUntil([&] { return xwin::activeWindow() == client.window; }, 15000));
    QVERIFY2(waitUntil([&] { return client.mainPageHeight() < fullHeight; }, 15000), "the find bar did not open");
    // Escape reaches the bar only when its text field has the focus; it closes the bar.
    QVERIFY(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}).ok());
    QVERIFY2(waitUntil([&] { return client.mainPageHeight() == fullHeight; }, 15000), "the find bar had no focus");
}

void E2eHotkey::quickSearchBoxActsAtOnce()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    QVERIFY(!heldByTarvik(QStringLiteral("ctrl+alt+s")));

    // 快捷搜索's 启用 is the fourth control after the page list: capture box, its 启用, the
    // quick-search box, its 启用.
    const QStringList toQuickSearchBox
            = kToHotkeyPage
              + QStringList {QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                             QStringLiteral("space")};
    xwin::Window settings = typeIntoSettings(client, toQuickSearchBox);
    QVERIFY(settings != 0);
    QVERIFY(confirmSettings(client, settings));
    QCOMPARE(stored(client, QStringLiteral("ShortCutSettings/enableQuickSearch")), QVariant(QStringLiteral("true")));
    QVERIFY(heldByTarvik(QStringLiteral("ctrl+alt+s")));

    settings = typeIntoSettings(client, toQuickSearchBox);
    QVERIFY(settings != 0);
    QVERIFY(confirmSettings(client, settings));
    QCOMPARE(stored(client, QStringLiteral("ShortCutSettings/enableQuickSearch")), QVariant(QStringLiteral("false")));
    QVERIFY(!heldByTarvik(QStringLiteral("ctrl+alt+s")));
    // The 打开软件 hotkey is untouched by either.
    QVERIFY(heldByTarvik(QStringLiteral("ctrl+alt+r")));
}

QTEST_GUILESS_MAIN(E2eHotkey)
#include "tst_e2e_hotkey.moc"
