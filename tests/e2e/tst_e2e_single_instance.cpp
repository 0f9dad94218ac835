// A second start hands over to the running client and brings its window back.
#include "ClientUnderTest.h"
#include "Tools.h"

#include <QtTest>

// Hides a running client's window with Alt+F4, then starts a second process on the same home and
// waits for it to exit with 0. The result is read from the first client, whose window must be
// viewable and active again. Both tests are data-driven, and each row builds its own service, home
// and client, so no row depends on another.
class E2eSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void secondStartRaisesTheHiddenWindow_data();
    void secondStartRaisesTheHiddenWindow();
    void commandLineActionsReachTheRunningClient_data();
    void commandLineActionsReachTheRunningClient();
};

void E2eSingleInstance::secondStartRaisesTheHiddenWindow_data()
{
    QTest::addColumn<QString>("secondServiceUrl"); // empty: the first one's

    QTest::newRow("same service address") << QString();
    // The hand-off comes first: only a first start needs a usable address.
    QTest::newRow("broken service address") << QStringLiteral("not a url");
}

void E2eSingleInstance::secondStartRaisesTheHiddenWindow()
{
    QFETCH(QString, secondServiceUrl);

    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("alt+F4")));
    QVERIFY(waitUntil([&] { return !xwin::isViewable(client.window); }, 15000));

    TarvikProcess second(client.home);
    // For an empty column the variable is left alone, and the second process gets just the address
    // passed to start().
    if (!secondServiceUrl.isEmpty())
        second.setEnv(QStringLiteral("TARVIK_SERVICE_URL"), secondServiceUrl);
    QVERIFY(second.start(client.service.baseUrl()));
    QVERIFY(second.waitForExit(30000));
    QCOMPARE(second.exitCode(), 0);
    // Exit code 0 alone would not show that the broken address went unreported, so a message
    // naming the variable fails the row. Other error output is tolerated.
    QVERIFY2(second.errorOutput().isEmpty() || !second.errorOutput().contains("TARVIK_SERVICE_URL"),
             second.errorOutput().constData());

    QVERIFY(waitUntil([&] { return xwin::isViewable(client.window); }, 15000));
    // Being viewable is not enough: a window can be mapped again and still not have the keyboard.
    QVERIFY(waitUntil([&] { return xwin::activeWindow() == client.window; }, 15000));
    QVERIFY(!xwin::netWmState(client.window).contains(QStringLiteral("HIDDEN")));
    QVERIFY(client.tarvik.isRunning());
}

// What a desktop's own shortcut settings run where no program may take a global key.
void E2eSingleInstance::commandLineActionsReachTheRunningClient_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("findBar");

    QTest::newRow("--show") << QStringLiteral("--show") << false;
    QTest::newRow("--quick-search") << QStringLiteral("--quick-search") << true;
}

void E2eSingleInstance::commandLineActionsReachTheRunningClient()
{
    QFETCH(QString, argument);
    QFETCH(bool, findBar);

    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    // Measured before the window is closed, as the baseline for telling below whether the find bar
    // opened.
    const int fullHeight = client.mainPageHeight();
    QVERIFY(fullHeight > 0);
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("alt+F4")));
    QVERIFY(waitUntil([&] { return !xwin::isViewable(client.window); }, 15000));

    TarvikProcess second(client.home);
    second.setArguments({argument});
    QVERIFY(second.start(client.service.baseUrl()));
    QVERIFY(second.waitForExit(30000));
    QCOMPARE(second.exitCode(), 0);

    QVERIFY(waitUntil([&] { return xwin::isViewable(client.window); }, 15000));
    QVERIFY(waitUntil([&] { return xwin::activeWindow() == client.window; }, 15000));
    // An open find bar takes its height from the page, so a lower page is the sign of it. The
    // --show row waits out the full 2 s for a change that must not come.
    if (findBar)
        QVERIFY2(waitUntil([&] { return client.mainPageHeight() < fullHeight; }, 15000), "the find bar did not open");
    else
        QVERIFY(!waitUntil([&] { return client.mainPageHeight() < fullHeight; }, 2000));
}

QTEST_GUILESS_MAIN(E2eSingleInstance)
#include "tst_e2e_single_instance.moc"
