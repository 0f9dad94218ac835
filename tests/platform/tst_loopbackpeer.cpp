#include "os/LoopbackPeer.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <unistd.h>

// The peer check against real connections from real processes: this one, its children
// and grandchildren, a process outside its tree, and a child running as another user.
class LoopbackPeerTest : public QObject
{
    Q_OBJECT
private slots:
    void tellsWhoHoldsTheClientEnd_data();
    void tellsWhoHoldsTheClientEnd();
    void aConnectionThatIsNotThereIsNotOurs();
    // What one check costs: it runs once per accepted connection, never per message.
    void costOfOneCheck();
};

namespace {

// Connects to 127.0.0.1:PORT (over IPv6 as ::ffff:127.0.0.1 with "6") and holds the
// connection until killed, optionally as another user first.
const char kClient[] = R"(
import os, socket, sys, time
port, family, uid = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
if uid >= 0:
    os.setgid(uid); os.setuid(uid)
if family == "6":
    s = socket.socket(socket.AF_INET6); s.connect(("::ffff:127.0.0.1", port))
else:
    s = socket.socket(); s.connect(("127.0.0.1", port))
time.sleep(60)
)";

bool heldByOurTree(const QTcpSocket *accepted, quint16 localPort = 0)
{
    return LoopbackPeer::isOwnProcessTree(accepted->peerAddress(), accepted->peerPort(), accepted->localAddress(),
                                          localPort ? localPort : accepted->localPort());
}

// A loopback connection from this process to itself, accepted.
struct OwnConnection
{
    QTcpServer server;
    QTcpSocket client;
    QTcpSocket *accepted = nullptr;

    bool open()
    {
        if (!server.listen(QHostAddress::LocalHost, 0))
            return false;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!server.waitForNewConnection(5000))
            return false;
        accepted = server.nextPendingConnection();
        return accepted != nullptr;
    }
};

} // namespace

void LoopbackPeerTest::tellsWhoHoldsTheClientEnd_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<bool>("ours");
    QTest::newRow("this process") << "self" << true;
    QTest::newRow("a child") << "child" << true;
    QTest::newRow("a child over IPv6") << "child6" << true;
    QTest::newRow("a grandchild") << "grandchild" << true;
    QTest::newRow("a process outside the tree") << "detached" << false;
    QTest::newRow("a child running as another user") << "otheruser" << false;
}

void LoopbackPeerTest::tellsWhoHoldsTheClientEnd()
{
    QFETCH(QString, holder);
    QFETCH(bool, ours);
    if (holder == QLatin1String("otheruser") && ::geteuid() != 0)
        QSKIP("needs root to start a process as another user");

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(server.serverPort());
    const QString script = QString::fromLatin1(kClient);

    QTcpSocket own;
    QProcess child;
    qint64 detachedPid = 0;
    if (holder == QLatin1String("self")) {
        own.connectToHost(QHostAddress::LocalHost, server.serverPort());
    } else if (holder == QLatin1String("grandchild")) {
        // The trailing command keeps the shell from replacing itself with python.
        child.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("python3 -c \"$0\" %1 4 -1; true").arg(port), script});
    } else if (holder == QLatin1String("detached")) {
        // Started by a short-lived intermediate, so it ends up below init, not below us.
        QVERIFY(QProcess::startDetached(QStringLiteral("python3"),
                                        {QStringLiteral("-c"), script, port, QStringLiteral("4"), QStringLiteral("-1")},
                                        QString(), &detachedPid));
    } else {
        const QString family = holder == QLatin1String("child6") ? QStringLiteral("6") : QStringLiteral("4");
        const QString uid = holder == QLatin1String("otheruser") ? QStringLiteral("65534") : QStringLiteral("-1");
        child.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, port, family, uid});
    }

    QVERIFY(server.waitForNewConnection(15000));
    QTcpSocket *accepted = server.nextPendingConnection();
    QVERIFY(accepted);
    const bool answer = heldByOurTree(accepted);
    if (detachedPid > 0)
        ::kill(pid_t(detachedPid), SIGKILL);
    child.kill();
    child.waitForFinished(5000);
    QCOMPARE(answer, ours);
}

void LoopbackPeerTest::aConnectionThatIsNotThereIsNotOurs()
{
    OwnConnection connection;
    QVERIFY(connection.open());
    QVERIFY(heldByOurTree(connection.accepted));
    // The same client port towards another local port names no connection.
    QVERIFY(!heldByOurTree(connection.accepted, quint16(connection.accepted->localPort() + 1)));
}

void LoopbackPeerTest::costOfOneCheck()
{
    OwnConnection connection;
    QVERIFY(connection.open());
    bool ours = false;
    QBENCHMARK { ours = heldByOurTree(connection.accepted); }
    QVERIFY(ours);
}

QTEST_GUILESS_MAIN(LoopbackPeerTest)
#include "tst_loopbackpeer.moc"
