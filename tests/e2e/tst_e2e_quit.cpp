// Quitting tells the page to log out of its notice centre; closing into the tray does not.
#include "ChannelClient.h"
#include "ClientUnderTest.h"
#include "TarvikConfig.h"
#include "Tools.h"

#include <QtTest>

namespace {
const QString kLogout = QStringLiteral("logoutWsNoticeCenterInHtml");
}

class E2eQuit : public QObject
{
    Q_OBJECT
private slots:
    void quitTellsThePage_data();
    void quitTellsThePage();
    void closingIntoTheTrayTellsNothing();
};

void E2eQuit::quitTellsThePage_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("isQuitWhenClose");
    QTest::newRow("tray menu 退出") << QStringLiteral("tray") << false;
    QTest::newRow("File menu 退出 by Ctrl+Q") << QStringLiteral("ctrl+q") << false;
    QTest::newRow("window closed with isQuitWhenClose") << QStringLiteral("alt+F4") << true;
}

// The client quits right after it sends the signal and takes the page down with it, so the
// page cannot report what it heard; a second channel client on the same server listens instead.
void E2eQuit::quitTellsThePage()
{
    QFETCH(QString, way);
    QFETCH(bool, isQuitWhenClose);

    ClientUnderTest client;
    QVERIFY(client.startService());
    if (isQuitWhenClose)
        client.home.writeSettings(QStringLiteral("GeneralSettings"), QStringLiteral("isQuitWhenClose"), true);
    QVERIFY(client.startClient());

    ChannelClient listener;
    QVERIFY(listener.open(client.bridgePort(), client.service.origin()));
    QVERIFY(listener.init());
    QVERIFY(listener.subscribe(kLogout));
    // A call answered after the subscription: the client has taken it in.
    QVERIFY(listener.invoke(QStringLiteral("setNoReadMsgCount"), {0}));

    if (way == QLatin1String("tray"))
        QVERIFY(client.tarvik.quitFromTrayMenu());
    else
        QVERIFY(xwin::pressKeys(client.window, way));

    QJsonArray args;
    QVERIFY2(listener.waitForSignal(kLogout, &args), "the client quit without telling the page");
    QCOMPARE(args, QJsonArray());
    QVERIFY(client.tarvik.waitForExit(30000));
    QCOMPARE(client.tarvik.exitCode(), 0);
}

void E2eQuit::closingIntoTheTrayTellsNothing()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    QVERIFY(client.signalsUntilRoundTrip(client.mainPage).contains(QStringLiteral("setClientVersionInHtml(\"" TARVIK_VERSION "\")")));
    client.service.clearEvents();

    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("alt+F4")));
    QVERIFY(waitUntil([&] { return !xwin::isViewable(client.window); }, 15000));
    QVERIFY(client.tarvik.isRunning());

    // The page is still there; whatever the close sent it arrived before this round trip's answer.
    QCOMPARE(client.signalsUntilRoundTrip(client.mainPage), QStringList());
}

QTEST_GUILESS_MAIN(E2eQuit)
#include "tst_e2e_quit.moc"
