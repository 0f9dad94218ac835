// The port the client's web channel listens on, and everything else it listens on.
#include "ClientUnderTest.h"
#include "Sockets.h"

#include <QtTest>

namespace {

// Order matters: the expected values in the data rows assume the client tries these from left to
// right.
const QList<quint16> kChannelPorts {34667, 34767, 34867};

QStringList describe(const QList<ListeningSocket> &sockets)
{
    QStringList texts;
    for (const ListeningSocket &socket : sockets)
        texts << QStringLiteral("%1:%2").arg(socket.address.toString()).arg(socket.port);
    return texts;
}

// The ports are fixed, so another program on this machine may hold one.
bool channelPortsFree()
{
    for (quint16 port : kChannelPorts) {
        if (!isLoopbackPortFree(port))
            return false;
    }
    return true;
}

// Holds the ports, then starts the service and Tarvik up to its window.
bool startWithPortsHeld(PortHolder &holder, const QList<quint16> &ports, ClientUnderTest &client)
{
    // The ports must be held before the client starts, or it could take one first. The caller owns
    // the holder, so they stay held after the return; an empty list holds none.
    for (quint16 port : ports) {
        if (!holder.hold(port))
            return false;
    }
    return client.startService() && client.startClientWindow();
}

} // namespace

class E2ePorts : public QObject
{
    Q_OBJECT
private slots:
    void firstFreePort_data();
    void firstFreePort();
    void allPortsTaken();
};

void E2ePorts::firstFreePort_data()
{
    QTest::addColumn<QList<quint16>>("taken");
    QTest::addColumn<quint16>("expected");
    QTest::newRow("all free") << QList<quint16> {} << quint16(34667);
    QTest::newRow("34667 taken") << QList<quint16> {34667} << quint16(34767);
    QTest::newRow("34667 and 34767 taken") << QList<quint16> {34667, 34767} << quint16(34867);
    // A held port behind a free one must not change the choice.
    QTest::newRow("only 34767 taken") << QList<quint16> {34767} << quint16(34667);
}

void E2ePorts::firstFreePort()
{
    QFETCH(QList<quint16>, taken);
    QFETCH(quint16, expected);
    if (!channelPortsFree())
        QSKIP("another program holds one of the ports 34667, 34767, 34867");

    // Declared before the client, so it is destroyed after it and the ports stay held for the
    // client's whole life.
    PortHolder holder;
    ClientUnderTest client;
    QVERIFY(startWithPortsHeld(holder, taken, client));
    // The page's connection proves the channel is listening, so the socket list below is not read
    // too early.
    const auto connected = client.service.waitForEvent(QStringLiteral("bridge:connected"), 60000);
    QVERIFY(connected);

    // The event's first argument is the port the page used; both sides become int because QCOMPARE
    // needs matching types.
    QCOMPARE(connected->args.at(0).toInt(), int(expected));
    // 127.0.0.1 only, nothing on 34567 (the engine's debugging port) and nothing else.
    QCOMPARE(describe(listeningSockets(client.tarvik.pid())),
             QStringList {QStringLiteral("127.0.0.1:%1").arg(expected)});
}

void E2ePorts::allPortsTaken()
{
    if (!channelPortsFree())
        QSKIP("another program holds one of the ports 34667, 34767, 34867");

    PortHolder holder;
    ClientUnderTest client;
    QVERIFY(startWithPortsHeld(holder, kChannelPorts, client));

    QVERIFY(client.service.waitForEvent(QStringLiteral("bridge:failed"), 60000, onPage(QStringLiteral("/"))));
    // Checked only after the failure was reported; before that, a missing connection would prove
    // nothing.
    QVERIFY(!client.service.waitForEvent(QStringLiteral("bridge:connected"), 0));
    QVERIFY(client.tarvik.isRunning());
    QVERIFY(xwin::isViewable(client.window));
    // An empty list also rules out a fallback to some other port.
    QCOMPARE(describe(listeningSockets(client.tarvik.pid())), QStringList());
}

QTEST_GUILESS_MAIN(E2ePorts)
#include "tst_e2e_ports.moc"
