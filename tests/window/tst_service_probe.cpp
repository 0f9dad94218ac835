// Why the service does not answer, asked of real servers on loopback.
#include "window/ServiceProbe.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

// Needed to carry the enum in a QVariant, both in the test table and in the signal arguments that
// QSignalSpy records.
Q_DECLARE_METATYPE(ServiceProbe::Reason)

class TestServiceProbe : public QObject
{
    Q_OBJECT
private slots:
    void reason_data();
    void reason();
};

// None means that nothing listens on the port; the other two select how LocalServer behaves.
enum class Server { None, Silent, Http404 };
Q_DECLARE_METATYPE(Server)

namespace {

// Listens on loopback: Silent accepts and never answers, Http404 answers every request so.
struct LocalServer
{
    QTcpServer server;
    QList<QTcpSocket *> clients;

    quint16 start(Server kind)
    {
        // Port 0 lets the system pick a free port. A return of 0 means that listening failed,
        // which the test checks for.
        if (!server.listen(QHostAddress::LocalHost, 0))
            return 0;
        // The lambda keeps a pointer to this struct, so the struct must not be copied or moved;
        // the connection ends when its member server is destroyed.
        QObject::connect(&server, &QTcpServer::newConnection, [this, kind] {
            while (QTcpSocket *client = server.nextPendingConnection()) {
                clients.append(client);
                if (kind == Server::Http404)
                    QObject::connect(client, &QTcpSocket::readyRead, client, [client] {
                        client->readAll();
                        // A Content-Length of 0 marks the reply as complete without the connection
                        // being closed.
                        client->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                    });
            }
        });
        return server.serverPort();
    }
};

// Binds a free port only to learn its number and releases it on return. A connection to it is then
// refused, as long as no other program takes the port in between.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort(); // closed again when server goes
}

} // namespace

void TestServiceProbe::reason_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<QString>("host");
    QTest::addColumn<ServiceProbe::Reason>("expected");
    QTest::newRow("closed port") << Server::None << QStringLiteral("127.0.0.1") << ServiceProbe::Reason::Refused;
    QTest::newRow("never answers") << Server::Silent << QStringLiteral("127.0.0.1") << ServiceProbe::Reason::TimedOut;
    // The top-level domain .invalid is reserved and never resolves, so the port given with it
    // plays no part.
    QTest::newRow("name does not resolve")
            << Server::None << QStringLiteral("tarvik-service.invalid") << ServiceProbe::Reason::NameNotFound;
    QTest::newRow("an HTTP error is an answer")
            << Server::Http404 << QStringLiteral("127.0.0.1") << ServiceProbe::Reason::Answered;
}

void TestServiceProbe::reason()
{
    QFETCH(Server, server);
    QFETCH(QString, host);
    QFETCH(ServiceProbe::Reason, expected);

    LocalServer local;
    const quint16 port = server == Server::None ? closedPort() : local.start(server);
    QVERIFY(port != 0);
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(QStringLiteral("/"));

    ServiceProbe probe;
    QSignalSpy finished(&probe, &ServiceProbe::finished);
    // The silent server has to run into the probe's own limit of 1.5 s; the 20 s below only bound
    // the test.
    probe.probe(url, 1500);
    // Still running here, so the result must come later through the event loop and not from within
    // probe().
    QVERIFY(probe.isRunning());
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<ServiceProbe::Reason>(), expected);
    QVERIFY(!probe.isRunning());
}

QTEST_GUILESS_MAIN(TestServiceProbe)
#include "tst_service_probe.moc"
