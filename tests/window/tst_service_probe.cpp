// Why the service does not answer, asked of real servers on loopback.
#include "page/ServiceProbe.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

// Test columns and QSignalSpy carry values in a QVariant, which has to know the enum as a
// metatype.
Q_DECLARE_METATYPE(ServiceProbe::Reason)

class TestServiceProbe : public QObject
{
    Q_OBJECT
private slots:
    void reason_data();
    void reason();
};

enum class Server { None, Silent, Http404, SelfSignedTls, NoRoute };
Q_DECLARE_METATYPE(Server)

namespace {

// A certificate of its own for 127.0.0.1, made for the run: no one has signed it.
struct SelfSigned
{
    QTemporaryDir dir;
    QSslCertificate certificate;
    QSslKey key;

    // Has openssl write a key and a certificate valid for one day, then loads both. Returns false
    // if the program is missing, fails, needs over 30 seconds or leaves files that do not parse.
    // The -nodes option leaves the key without a passphrase, since none is given when it is read.
    bool make()
    {
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return false;
        QFile certFile(cert);
        QFile keyFile(key);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return false;
        certificate = QSslCertificate(&certFile, QSsl::Pem);
        // The local key is a path and hides the member, hence this->.
        this->key = QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem);
        return !certificate.isNull() && !this->key.isNull();
    }
};

// A TLS server on loopback with that certificate; it would answer HTTP once the handshake is done.
class TlsServer : public QTcpServer
{
public:
    explicit TlsServer(const SelfSigned &identity) : m_identity(identity) { }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        // Certificate and key must be in place before the handshake starts below.
        socket->setLocalCertificate(m_identity.certificate);
        socket->setPrivateKey(m_identity.key);
        connect(socket, &QSslSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        });
        socket->startServerEncryption();
    }

private:
    // A reference, so make() can fill the identity after the server is built. It must outlive the
    // server and be ready before the first connection.
    const SelfSigned &m_identity;
};

// While it lives the calling thread (and the threads it starts) is in a network namespace of
// its own, with no route at all (its loopback is down): nothing can leave it.
struct NoRouteNamespace
{
    int previous = -1;
    bool entered = false;

    // The descriptor of the old namespace is opened first, because the destructor needs it to get
    // back. Without the privilege unshare() fails, entered stays false and the thread remains
    // where it was.
    bool enter()
    {
        previous = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        entered = previous >= 0 && ::unshare(CLONE_NEWNET) == 0;
        return entered;
    }
    ~NoRouteNamespace()
    {
        // A thread left in the empty namespace would spoil the tests after it, so failing to
        // return ends the run. After a failed enter() just the descriptor is closed.
        if (entered && ::setns(previous, CLONE_NEWNET) != 0)
            qFatal("cannot return to the test's network namespace");
        if (previous >= 0)
            ::close(previous);
    }
};

// Listens on loopback: Silent accepts and never answers, Http404 answers every request so.
struct LocalServer
{
    QTcpServer server;
    // These sockets are children of the server and are deleted with it; the list does not own
    // them.
    QList<QTcpSocket *> clients;

    quint16 start(Server kind)
    {
        // Port 0 lets the system pick a free port. A return of 0 tells the caller that listening
        // failed.
        if (!server.listen(QHostAddress::LocalHost, 0))
            return 0;
        QObject::connect(&server, &QTcpServer::newConnection, [this, kind] {
            // One signal can stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket *client = server.nextPendingConnection()) {
                clients.append(client);
                if (kind == Server::Http404)
                    QObject::connect(client, &QTcpSocket::readyRead, client, [client] {
                        client->readAll();
                        client->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                    });
            }
        });
        return server.serverPort();
    }
};

// Gets a port that was free a moment ago. With no listener left on it, a connection there is
// refused.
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
    // The top-level name .invalid is reserved and is never given out, so the lookup has to fail.
    QTest::newRow("name does not resolve")
            << Server::None << QStringLiteral("tarvik-service.invalid") << ServiceProbe::Reason::NameNotFound;
    QTest::newRow("an HTTP error is an answer")
            << Server::Http404 << QStringLiteral("127.0.0.1") << ServiceProbe::Reason::Answered;
    QTest::newRow("certificate no one signed")
            << Server::SelfSignedTls << QStringLiteral("127.0.0.1") << ServiceProbe::Reason::Certificate;
    QTest::newRow("no route") << Server::NoRoute << QStringLiteral("127.0.0.1") << ServiceProbe::Reason::NoNetwork;
}

void TestServiceProbe::reason()
{
    QFETCH(Server, server);
    QFETCH(QString, host);
    QFETCH(ServiceProbe::Reason, expected);

    LocalServer local;
    SelfSigned identity;
    TlsServer tls(identity);
    // Declared before the probe, so the probe is destroyed while the thread is still inside the
    // namespace.
    NoRouteNamespace noRoute;
    quint16 port = 0;
    switch (server) {
    case Server::None:
        port = closedPort();
        break;
    case Server::Silent:
    case Server::Http404:
        port = local.start(server);
        break;
    case Server::SelfSignedTls:
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS library");
        QVERIFY2(identity.make(), "openssl could not make a certificate");
        QVERIFY(tls.listen(QHostAddress::LocalHost, 0));
        port = tls.serverPort();
        break;
    case Server::NoRoute:
        // The port is taken before entering, while loopback is still up.
        port = closedPort();
        if (!noRoute.enter())
            QSKIP("a network namespace of its own needs root");
        break;
    }
    QVERIFY(port != 0);
    QUrl url;
    url.setScheme(server == Server::SelfSignedTls ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(QStringLiteral("/"));

    ServiceProbe probe;
    QSignalSpy finished(&probe, &ServiceProbe::finished);
    probe.probe(url, 1500);
    QVERIFY(probe.isRunning());
    // The wait is far longer than the limit given to the probe, so the probe's own result,
    // TimedOut included, arrives first.
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<ServiceProbe::Reason>(), expected);
    QVERIFY(!probe.isRunning());
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestServiceProbe)
#include "tst_service_probe.moc"
