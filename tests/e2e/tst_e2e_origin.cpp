// Only pages of the service's own origin reach the client's web channel.
#include "ClientUnderTest.h"

#include <QtTest>

// Sends the client's main page to a second service on another port and expects the page loaded
// there to report bridge:failed and not bridge:connected.
class E2eOrigin : public QObject
{
    Q_OBJECT
private slots:
    void pageOfAnotherOriginCannotConnect();
};

void E2eOrigin::pageOfAnotherOriginCannotConnect()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    DemoService other; // same pages, another port: another origin
    QVERIFY(other.start());
    QVERIFY(client.startClient());

    QVERIFY(client.service.postCommand({{QStringLiteral("clientId"), client.mainPage.clientId},
                                        {QStringLiteral("action"), QStringLiteral("navigate")},
                                        {QStringLiteral("url"), other.url(QStringLiteral("/")).toString()}}));

    // The failure has to be awaited first: while the page is still trying ports, a missing
    // bridge:connected would prove nothing. It is looked for on other, since the page now reports
    // to the service it was loaded from.
    QVERIFY2(other.waitForEvent(QStringLiteral("bridge:failed"), 60000, onPage(QStringLiteral("/"))),
             "the page of the other origin never finished trying the ports");
    QVERIFY(!other.waitForEvent(QStringLiteral("bridge:connected"), 0));
    QVERIFY(client.tarvik.isRunning());
}

QTEST_GUILESS_MAIN(E2eOrigin)
#include "tst_e2e_origin.moc"
