// Full screen that the page asks for, left by every path: the window and the engine leave it.
// The hidden menu bar, shown for a while by Alt.
#include "ClientUnderTest.h"
#include "Tools.h"

#include <QtTest>

class E2eFullScreen : public QObject
{
    Q_OBJECT
private slots:
    void leaving_data();
    void leaving();
    void closedWhileFullScreenComesBackWithMenuBar();
    void altShowsTheHiddenMenuBar();
};

namespace {

const int kWaitMs = 15000;
const QString kChange = QStringLiteral("fullscreen:change");

struct PageState
{
    bool known = false;
    bool fullscreen = false;
    int innerHeight = 0;
};

PageState pageState(ClientUnderTest &client)
{
    const auto result = client.service.commandResult({{QStringLiteral("clientId"), client.mainPage.clientId},
                                                      {QStringLiteral("action"), QStringLiteral("state")}});
    if (!result)
        return {};
    const QJsonObject state = result->toObject();
    return {true, state.value(QLatin1String("fullscreen")).toBool(), state.value(QLatin1String("innerHeight")).toInt()};
}

// The page fills the window below the menu bar: what the window has above the page is the bar.
bool menuBarShown(ClientUnderTest &client)
{
    const PageState state = pageState(client);
    return state.known && xwin::size(client.window).height() - state.innerHeight > 10;
}

bool windowFullScreen(ClientUnderTest &client)
{
    return xwin::netWmState(client.window).contains(QStringLiteral("FULLSCREEN"));
}

// The page's "fullscreen:change" with that value after event id since.
std::optional<PageEvent> waitForChange(ClientUnderTest &client, int since, bool on)
{
    return client.service.waitForEvent(kChange, kWaitMs, [&](const PageEvent &event) {
        return event.id > since && event.clientId == client.mainPage.clientId && event.args.at(0).toBool() == on;
    });
}

// A double click on the board is the real gesture the page needs to ask for full screen.
std::optional<PageEvent> enterFullScreen(ClientUnderTest &client)
{
    const QSize size = xwin::size(client.window);
    if (!xwin::click(client.window, QPoint(size.width() / 2, size.height() / 2), 1, 2))
        return {};
    const auto entered = waitForChange(client, 0, true);
    if (!entered || !waitUntil([&] { return windowFullScreen(client); }, kWaitMs))
        return {};
    return entered;
}

} // namespace

void E2eFullScreen::leaving_data()
{
    QTest::addColumn<QString>("keys"); // empty: the page leaves by itself

    QTest::newRow("Escape") << QStringLiteral("Escape");
    QTest::newRow("Ctrl+Shift+F") << QStringLiteral("ctrl+shift+f");
    QTest::newRow("the page's own exit") << QString();
}

void E2eFullScreen::leaving()
{
    QFETCH(QString, keys);

    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    QVERIFY(waitUntil([&] { return menuBarShown(client); }, kWaitMs));

    const auto entered = enterFullScreen(client);
    QVERIFY2(entered, "the page did not go full screen");
    QVERIFY(pageState(client).fullscreen);
    QVERIFY(!menuBarShown(client));

    if (keys.isEmpty())
        QVERIFY(client.service.runCommand({{QStringLiteral("clientId"), client.mainPage.clientId},
                                           {QStringLiteral("action"), QStringLiteral("click")},
                                           {QStringLiteral("selector"), QStringLiteral("#fullscreen-toggle")}}));
    else
        QVERIFY(xwin::pressKeys(client.window, keys));

    QVERIFY2(waitForChange(client, entered->id, false), "the page stayed full screen");
    QVERIFY(waitUntil([&] { return !windowFullScreen(client); }, kWaitMs));
    QVERIFY(!pageState(client).fullscreen);
    QVERIFY(waitUntil([&] { return menuBarShown(client); }, kWaitMs));
    QVERIFY(xwin::netWmState(client.window).contains(QStringLiteral("MAXIMIZED_VERT")));

    // And in again: nothing of the last time is left in the way.
    QVERIFY(enterFullScreen(client));
}

void E2eFullScreen::closedWhileFullScreenComesBackWithMenuBar()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    const xwin::Window icon = client.tarvik.waitForTrayIcon();
    QVERIFY(icon != 0);
    const auto entered = enterFullScreen(client);
    QVERIFY2(entered, "the page did not go full screen");

    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("alt+F4")));
    QVERIFY(waitUntil([&] { return xwin::netWmState(client.window).contains(QStringLiteral("HIDDEN")); }, kWaitMs));

    // A left click on the tray icon brings the window back.
    const QSize iconSize = xwin::size(icon);
    QVERIFY(xwin::click(icon, QPoint(iconSize.width() / 2, iconSize.height() / 2)));
    QVERIFY(waitUntil([&] { return !xwin::netWmState(client.window).contains(QStringLiteral("HIDDEN")); }, kWaitMs));
    QVERIFY(xwin::isViewable(client.window));
    QVERIFY(!windowFullScreen(client));
    // A hidden page runs no rendering steps, so it tells of its change once it shows again.
    QVERIFY2(waitForChange(client, entered->id, false), "the page stayed full screen");
    QVERIFY(!pageState(client).fullscreen);
    QVERIFY(waitUntil([&] { return menuBarShown(client); }, kWaitMs));
    QVERIFY(client.tarvik.isRunning());
}

void E2eFullScreen::altShowsTheHiddenMenuBar()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    client.home.writeSettings(QStringLiteral("GeneralSettings"), QStringLiteral("isShowMenuBar"), false);
    QVERIFY(client.startClient());
    QVERIFY(pageState(client).known);
    QVERIFY(!menuBarShown(client));

    // The page has the keyboard; Alt alone still reaches the window.
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("alt")));
    QVERIFY(waitUntil([&] { return menuBarShown(client); }, kWaitMs));
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("alt")));
    QVERIFY(waitUntil([&] { return !menuBarShown(client); }, kWaitMs));

    // A peek is not a choice: the next start has the bar hidden still.
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("alt")));
    QVERIFY(waitUntil([&] { return menuBarShown(client); }, kWaitMs));
    client.tarvik.stop();
    client.service.clearEvents();
    QVERIFY(client.startClient());
    QVERIFY(pageState(client).known);
    QVERIFY(!menuBarShown(client));
}

QTEST_GUILESS_MAIN(E2eFullScreen)
#include "tst_e2e_fullscreen.moc"
