/*
 * Checks when the engine's remote debugging port opens and from where it can be reached. Each case
 * starts a separate host program on a free port with a prepared environment, waits for its "ready"
 * line, then asks the port for its version over loopback and over an external IPv4 address. Only
 * the opt-in value "1" may open the port, and an answer on the external address fails every case.
 */
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Port 0 asks the system to pick one. The probe closes on return, which releases the port for the
// host process; a result of 0 means that listening failed.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::Any))
        return 0;
    return probe.serverPort();
}

// Asks the debugging endpoint for its version; empty when nobody answers.
QByteArray debuggerVersion(const QHostAddress &address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    if (!socket.waitForConnected(3000))
        return QByteArray();
    socket.write("GET /json/version HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    // Ends when the server closes the connection, or after 5 seconds of silence. The "Connection:
    // close" header asks for the former.
    while (socket.waitForReadyRead(5000))
        reply += socket.readAll();
    return reply;
}

QHostAddress externalAddress()
{
    // Takes the first IPv4 address that is not loopback. A machine without one yields a null
    // address, and the outside check then passes without connecting.
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address;
    }
    return QHostAddress();
}

} // namespace

// The engine reads its debugging address once, at start, so each case runs in a process of its own.
class TestRemoteDebugging : public QObject
{
    Q_OBJECT
private slots:
    void port_data();
    void port();
};

void TestRemoteDebugging::port_data()
{
    QTest::addColumn<QString>("optIn");
    QTest::addColumn<QString>("inherited");
    QTest::addColumn<bool>("open");
    QTest::newRow("opted in") << "1" << QString() << true;
    QTest::newRow("not opted in") << QString() << QString() << false;
    QTest::newRow("opt-in of another value") << "true" << QString() << false;
    QTest::newRow("inherited address without opt-in") << QString() << "0.0.0.0:%1" << false;
    QTest::newRow("opted in over an inherited wide address") << "1"
                                                             << "0.0.0.0:%1" << true;
}

void TestRemoteDebugging::port()
{
    QFETCH(QString, optIn);
    QFETCH(QString, inherited);
    QFETCH(bool, open);

    const quint16 port = freePort();
    QVERIFY(port);
    QTemporaryDir cache;
    QVERIFY(cache.isValid());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both variables are cleared first, so that settings of the machine running the tests cannot
    // decide a case.
    environment.remove(QStringLiteral("TARVIK_REMOTE_DEBUGGING"));
    environment.remove(QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING"));
    if (!optIn.isEmpty())
        environment.insert(QStringLiteral("TARVIK_REMOTE_DEBUGGING"), optIn);
    if (!inherited.isEmpty())
        environment.insert(QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING"), inherited.arg(port));

    QProcess host;
    host.setProcessEnvironment(environment);
    host.setProcessChannelMode(QProcess::SeparateChannels);
    host.start(QStringLiteral(QCEFVIEW_DEBUG_HOST), {QString::number(port), cache.path()});
    QVERIFY(host.waitForStarted());
    // Also stops when the host has exited; the line read next is then empty and the case fails at
    // once instead of after 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(host.canReadLine() || host.state() != QProcess::Running, 30000);
    QCOMPARE(host.readLine().trimmed(), QByteArray("ready"));

    const QByteArray loopback = debuggerVersion(QHostAddress::LocalHost, port);
    const QHostAddress external = externalAddress();
    const QByteArray outside = external.isNull() ? QByteArray() : debuggerVersion(external, port);

    // Stopped before the comparisons, because a failing one returns from the function immediately.
    host.kill();
    host.waitForFinished();

    QCOMPARE(loopback.contains("\"Browser\""), open);
    QVERIFY2(outside.isEmpty(), "the debugging port must never answer beyond 127.0.0.1");
}

QTEST_GUILESS_MAIN(TestRemoteDebugging)
#include "tst_remote_debugging.moc"
