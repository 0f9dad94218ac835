/*
 * Occupies ports at chosen offsets from a free base, lets listenOnWebChannelPort() pick one, and
 * reads back the port and address. Each test that listens successfully asks freeBase() for its
 * base, so the results do not hang on fixed port numbers.
 */
#include "PortFixture.h"
#include "bridge/WebChannelServer.h"

#include <QNetworkInterface>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocketServer>

// The server takes the first free of base + 100, + 200, + 300 on 127.0.0.1.
class TestPorts : public QObject
{
    Q_OBJECT
private slots:
    void firstFreeCandidate_data();
    void firstFreeCandidate();
    void candidatesPastTheLastPortAreNotTried();
    void boundToLoopbackOnly();
};

void TestPorts::firstFreeCandidate_data()
{
    QTest::addColumn<QList<int>>("taken");
    QTest::addColumn<int>("expected"); // offset from the base; 0 = not listening

    QTest::newRow("all free") << QList<int> {} << 100;
    QTest::newRow("first taken") << QList<int> {100} << 200;
    QTest::newRow("first two taken") << QList<int> {100, 200} << 300;
    // A gap further on does not matter, as the search stops at the first success.
    QTest::newRow("only the second taken") << QList<int> {200} << 100;
    // The base itself is free but is not a candidate, so the server ends up not listening.
    QTest::newRow("all three taken, base free") << QList<int> {100, 200, 300} << 0;
}

void TestPorts::firstFreeCandidate()
{
    QFETCH(QList<int>, taken);
    QFETCH(int, expected);

    const quint16 base = freeBase();
    // Zero stands for no base found and stops the test here.
    QVERIFY2(base, "no free port range");
    PortBlocker blocker;
    for (int offset : taken)
        QVERIFY(blocker.block(quint16(base + offset)));

    std::unique_ptr<QWebSocketServer> server(createWebChannelServer());
    QCOMPARE(listenOnWebChannelPort(server.get(), base), expected != 0);
    QCOMPARE(server->isListening(), expected != 0);
    if (expected)
        QCOMPARE(int(server->serverPort()), base + expected);
}

void TestPorts::candidatesPastTheLastPortAreNotTried()
{
    std::unique_ptr<QWebSocketServer> server(createWebChannelServer());
    // 65500 + 100 is 65600, past 65535. Cut to 16 bits it would become port 64, so the sum has to
    // be checked before it is narrowed.
    QVERIFY(!listenOnWebChannelPort(server.get(), 65500));
    QVERIFY(!server->isListening());
}

void TestPorts::boundToLoopbackOnly()
{
    const quint16 base = freeBase();
    QVERIFY2(base, "no free port range");
    std::unique_ptr<QWebSocketServer> server(createWebChannelServer());
    QVERIFY(listenOnWebChannelPort(server.get(), base));
    QCOMPARE(server->serverAddress(), QHostAddress(QHostAddress::LocalHost));

    QTcpSocket viaLoopback;
    viaLoopback.connectToHost(QHostAddress::LocalHost, server->serverPort());
    // This success comes first, so that the failures below can be put down to the address and not
    // to a dead server.
    QVERIFY(viaLoopback.waitForConnected(5000));

    QList<QHostAddress> others;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address != QHostAddress(QHostAddress::LocalHost) && address.scopeId().isEmpty())
            others.append(address);
    }
    for (const QHostAddress &address : others) {
        QTcpSocket socket;
        socket.connectToHost(address, server->serverPort());
        QVERIFY2(!socket.waitForConnected(5000), qPrintable(address.toString()));
    }
    // Without other addresses the loop above has checked nothing, which is logged instead of
    // failing the test.
    if (others.isEmpty())
        qInfo("no other local address to try");
}

QTEST_GUILESS_MAIN(TestPorts)
#include "tst_bridge_ports.moc"
