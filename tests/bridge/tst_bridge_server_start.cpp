#include "PortFixture.h"
#include "bridge/WebChannelServer.h"

#include <QTest>
#include <QWebSocketServer>

// The process-wide server on 34667, 34767, 34867. The real client may hold some of them, so
// the expected port is the first one free right before the start.
class TestServerStart : public QObject
{
    Q_OBJECT
private slots:
    void startsOnceOnTheFirstFreePort();
};

void TestServerStart::startsOnceOnTheFirstFreePort()
{
    QVERIFY(!webChannelServer());

    // Hold 34667 ourselves when it is free, so that moving on to the next port is exercised.
    PortBlocker blocker;
    blocker.block(34667);
    quint16 expected = 0;
    for (quint16 port : {34767, 34867}) {
        if (isPortFree(port)) {
            expected = port;
            break;
        }
    }

    startWebChannelServer();
    QWebSocketServer *server = webChannelServer();
    QVERIFY(server);
    QCOMPARE(server->serverName(), QStringLiteral("QWebChannel Server"));
    QCOMPARE(server->secureMode(), QWebSocketServer::NonSecureMode);
    QVERIFY(!server->parent());
    QCOMPARE(server->serverPort(), expected);
    QCOMPARE(server->isListening(), expected != 0);
    if (expected)
        QCOMPARE(server->serverAddress(), QHostAddress(QHostAddress::LocalHost));

    startWebChannelServer();
    QCOMPARE(webChannelServer(), server);
    QCOMPARE(server->serverPort(), expected);
}

QTEST_GUILESS_MAIN(TestServerStart)
#include "tst_bridge_server_start.moc"
