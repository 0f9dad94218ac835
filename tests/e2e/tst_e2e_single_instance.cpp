// A second start hands over to the running client and brings its window back.
#include "ClientUnderTest.h"
#include "Tools.h"

#include <QtTest>

class E2eSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void secondStartRaisesTheHiddenWindow();
};

void E2eSingleInstance::secondStartRaisesTheHiddenWindow()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("alt+F4")));
    QVERIFY(waitUntil([&] { return !xwin::isViewable(client.window); }, 15000));

    TarvikProcess second(client.home);
    QVERIFY(second.start(client.service.baseUrl()));
    QVERIFY(second.waitForExit(30000));
    QCOMPARE(second.exitCode(), 0);

    QVERIFY(waitUntil([&] { return xwin::isViewable(client.window); }, 15000));
    QVERIFY(waitUntil([&] { return xwin::activeWindow() == client.window; }, 15000));
    QVERIFY(!xwin::netWmState(client.window).contains(QStringLiteral("HIDDEN")));
    QVERIFY(client.tarvik.isRunning());
}

QTEST_GUILESS_MAIN(E2eSingleInstance)
#include "tst_e2e_single_instance.moc"
