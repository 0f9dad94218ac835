#include "ChannelClient.h"
#include "ChannelFixture.h"
#include "notify/NoticeMessage.h"

#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

// What the server lets through and what a connected page can make it hold: refusals with
// their reasons, strangers, texts with duplicate keys, and a page that stops reading.
class TestGuard : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void refusalIsLoggedOnceWithItsReason_data();
    void refusalIsLoggedOnceWithItsReason();
    void onlyThisProcessTreeGetsAnAnswer_data();
    void onlyThisProcessTreeGetsAnAnswer();
    void duplicateKeysLeaveMemoryWhereItWas();
    void connectionThatStopsReadingIsClosedPastTheCap();
    void oversizedMessageClosesItsConnection_data();
    void oversizedMessageClosesItsConnection();
};

namespace {

// Global because a Qt message handler is a plain function and cannot capture the test object.
QStringList g_bridgeLog;
QtMessageHandler g_previous = nullptr;

void recordBridgeLog(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Lines of the bridge's category are collected and not printed. The category pointer can be
    // null, hence the check before the comparison.
    if (context.category && qstrcmp(context.category, "tarvik.bridge") == 0) {
        g_bridgeLog << text;
        return;
    }
    // The refused texts of the memory loop, thousands of them, would flood the output.
    if (text.startsWith(QLatin1String("Failed to parse text message as JSON object:")))
        return;
    // All other output goes on to the handler that was there before, so Qt Test still reports as
    // usual.
    g_previous(type, context, text);
}

// Reads the resident size from the proc file system of Linux; -1 when it cannot be had.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // qWait processes events while it waits. A plain sleep would stall the server, which lives
        // in this thread, and the condition might never come true.
        QTest::qWait(20);
    }
    return true;
}

// Opens a WebSocket handshake to 127.0.0.1:PORT with the given Origin and writes whatever
// the server answers to the file OUT.
const char kHandshake[] = R"(
import socket, sys
port, origin, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
s = socket.create_connection(("127.0.0.1", port))
s.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
           "Origin: " + origin + "\r\n\r\n").encode())
answer = b""
try:
    s.settimeout(10)
    while b"\r\n\r\n" not in answer:
        chunk = s.recv(4096)
        if not chunk:
            break
        answer += chunk
except OSError:
    pass
open(out + ".part", "wb").write(answer)
import os; os.rename(out + ".part", out)
)";

// Opens the channel like a page and sends one text message of SIZE bytes, a webchannel call
// padded to that size, in pieces of 1 MiB; prints the close code it got back, or "open"
// when the server still answers.
const char kLargeMessage[] = R"(
import base64, os, socket, struct, sys
port, origin, size = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
s = socket.create_connection(("127.0.0.1", port))
s.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: " + base64.b64encode(os.urandom(16)).decode() + "\r\n"
           "Sec-WebSocket-Version: 13\r\nOrigin: " + origin + "\r\n\r\n").encode())
answer = b""
while b"\r\n\r\n" not in answer:
    answer += s.recv(4096)
head = b'{"type":6,"object":"webobj","method":"setNoReadMsgCount","args":[1],"id":1,"pad":"'
tail = b'"}'
pad = size - len(head) - len(tail)
# A text frame, masked with a zero key as a client must mask.
s.sendall(b"\x81\xff" + struct.pack(">Q", size) + b"\0\0\0\0" + head)
try:
    piece = b"x" * (1 << 20)
    while pad > 0:
        s.sendall(piece[:pad])
        pad -= len(piece)
    s.sendall(tail)
except OSError:
    pass
s.settimeout(10)
try:
    reply = s.recv(4096)
except OSError:
    reply = b""
if len(reply) >= 4 and reply[0] == 0x88:
    print(struct.unpack(">H", reply[2:4])[0])
elif reply:
    print("open")
else:
    print("closed")
)";

} // namespace

void TestGuard::init()
{
    g_bridgeLog.clear();
    // Installed after the list is emptied, so a test sees only its own lines; cleanup() puts the
    // previous handler back.
    g_previous = qInstallMessageHandler(recordBridgeLog);
}

void TestGuard::cleanup() { qInstallMessageHandler(g_previous); }

void TestGuard::refusalIsLoggedOnceWithItsReason_data()
{
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no origin") << QByteArray() << "no origin";
    // The text a browser sends as the origin of a page that has none of its own, such as a
    // sandboxed frame; it is not the same as sending no header.
    QTest::newRow("null") << QByteArray("null") << "foreign origin";
    QTest::newRow("another site") << QByteArray("https://evil.example") << "foreign origin";
    // Same scheme and host as the main page, but port 8443 instead of the default 443: the port is
    // part of the origin.
    QTest::newRow("another port") << QByteArray("https://tarvik.example.com:8443") << "foreign origin";
}

void TestGuard::refusalIsLoggedOnceWithItsReason()
{
    QFETCH(QByteArray, origin);
    QFETCH(QString, reason);
    ChannelFixture f;
    ChannelClient client;
    QVERIFY(!client.open(f.port(), origin));
    // Leaves time for a second log line, so that comparing the whole list below also proves that
    // there was only one.
    QTest::qWait(50);
    QCOMPARE(g_bridgeLog, QStringList {QStringLiteral("Refused a page-bridge connection: ") + reason});
    QCOMPARE(f.liveTransports(), 0);
}

void TestGuard::onlyThisProcessTreeGetsAnAnswer_data()
{
    QTest::addColumn<bool>("detached");
    QTest::addColumn<bool>("answered");
    QTest::newRow("a child of this process") << false << true;
    QTest::newRow("a process outside its tree") << true << false;
}

void TestGuard::onlyThisProcessTreeGetsAnAnswer()
{
    QFETCH(bool, detached);
    QFETCH(bool, answered);
    ChannelFixture f;
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("answer"));
    // The script sees the arguments after its text as sys.argv[1] to [3]: port, origin and output
    // file. The origin is the right one in both rows, so only the process tree decides.
    const QStringList args {QStringLiteral("-c"), QString::fromLatin1(kHandshake), QString::number(f.port()),
                            QString::fromLatin1(ChannelFixture::origin), out};
    QProcess child;
    qint64 pid = 0;
    // A detached process is started through an intermediate one that exits, so it ends up outside
    // this process's descendants.
    if (detached)
        QVERIFY(QProcess::startDetached(QStringLiteral("python3"), args, QString(), &pid));
    else
        child.start(QStringLiteral("python3"), args);
    // The script writes under a .part name and renames at the end, so once the file exists it is
    // complete.
    QVERIFY(waitFor([&] { return QFile::exists(out); }, 20000));
    // The pid stays 0 for the ordinary child, and kill() with 0 would signal this process's whole
    // group.
    if (pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    // For the detached row this object was never started, and the call returns at once.
    child.waitForFinished(5000);

    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray answer = file.readAll();
    if (answered) {
        // 101 is the status by which a server accepts the switch to WebSocket.
        QVERIFY2(answer.startsWith("HTTP/1.1 101"), answer.constData());
        QCOMPARE(g_bridgeLog, QStringList());
    } else {
        // Closed before any byte of an answer: not even a refusal the stranger could read.
        QCOMPARE(answer, QByteArray());
        QCOMPARE(g_bridgeLog, QStringList {QStringLiteral("Refused a page-bridge connection: peer not ours")});
    }
}

void TestGuard::duplicateKeysLeaveMemoryWhereItWas()
{
    ChannelFixture f;
    int notices = 0, malformedNotices = 0;
    // Counts the notices that reach the page object and, apart from that, those the parser
    // rejects.
    QObject::connect(&f.js, &JsChannel::recvMsgFromHtml, [&](const QString &text) {
        NoticeMessage message;
        ++notices;
        if (!NoticeMessage::parse(text, &message))
            ++malformedNotices;
    });
    ChannelClient client;
    QVERIFY(client.open(f.port(), ChannelFixture::origin) && client.init());

    // Every message drops an array of 2000 numbers for a later key of the same name.
    QByteArray numbers = "[0";
    // The opening "[0" and 1999 further ",0" make 2000 numbers, about 4 KB of text in each
    // message.
    for (int i = 1; i < 2000; ++i)
        numbers += ",0";
    numbers += ']';
    const QString call
            = QString::fromLatin1(R"({"type":6,"object":"webobj","method":"setNoReadMsgCount","args":[1],"id":1,"pad":)"
                                  + numbers + R"(,"pad":0})");
    const QString notice = QString::fromLatin1(R"({"title":)" + numbers + R"(,"title":"t","content":"c"})");

    // Plain calls are sent without waiting, but every second one is followed by an awaited notice,
    // so the client cannot run far ahead of the server. A round of 9000 thus carries 4500 notices.
    const auto round = [&](int count) {
        for (int i = 0; i < count; ++i) {
            client.sendText(call);
            if (i % 2 == 0)
                QVERIFY(client.invoke(QStringLiteral("sendMsgFromHtml"), {notice}));
        }
        // Messages on one connection are handled in order, so this answer means that the whole
        // round has been dealt with before memory is measured.
        QVERIFY(client.invoke(QStringLiteral("setNoReadMsgCount"), {2}));
    };
    round(1000); // warm-up: the allocator's pools fill once
    const qint64 before = residentKiB();
    round(9000);
    const qint64 after = residentKiB();
    qInfo("resident memory before %lld KiB, after 9000 calls and 4500 notices %lld KiB", before, after);
    // Qt's parser would keep every replaced array: well over 100 MB here.
    QVERIFY2(after - before < 24 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(after - before)));
    // A notice with two titles counts as malformed; the later title does not simply win. Both
    // counters include the warm-up round.
    QCOMPARE(malformedNotices, notices);
    // The connection must have survived all of it: repeated keys are no reason to close.
    QVERIFY(client.invoke(QStringLiteral("setNoReadMsgCount"), {3}));
}

namespace {

// A page that subscribes to the login list and then stops reading, in a thread of its own
// that blocks once it is subscribed.
class StalledPage : public QThread
{
public:
    explicit StalledPage(quint16 port) : m_port(port) { }
    QSemaphore subscribed;
    QSemaphore release;
    // Written before subscribed is released and read after it is acquired, so the semaphore orders
    // the two threads and no lock is needed.
    bool ok = false;

protected:
    void run() override
    {
        // Created inside run(), so the socket belongs to this thread and is served only while one
        // of the client's waits is running.
        ChannelClient client;
        // The last invoke is there for its answer: messages are handled in order, so the
        // subscription before it is in place when it returns.
        ok = client.open(m_port, ChannelFixture::origin) && client.init()
             && client.subscribe(QStringLiteral("recvLoginInfoInHtml"))
             && client.invoke(QStringLiteral("setNoReadMsgCount"), {0});
        subscribed.release();
        // From here on no event loop runs in this thread and the socket stays open but unread, so
        // what the server sends piles up on the server's side.
        release.acquire();
    }

private:
    quint16 m_port;
};

} // namespace

void TestGuard::connectionThatStopsReadingIsClosedPastTheCap()
{
    ChannelFixture f;
    StalledPage page(f.port());
    page.start();
    // Polled rather than acquired directly, because the handshake needs the server, and the server
    // needs this thread's event loop.
    QVERIFY(waitFor([&] { return page.subscribed.tryAcquire(); }, 20000));
    QVERIFY(page.ok);
    QCOMPARE(f.liveTransports(), 1);

    // Each save sends the whole list; here it grows by 1 MB per save, 465 MB in all.
    const qint64 before = residentKiB();
    QString list;
    // The sizes 1 + 2 + ... + 30 give the 465 MB. The loop stops as soon as the server has dropped
    // the page, so normally far less is sent.
    for (int save = 1; save <= 30 && f.liveTransports() > 0; ++save) {
        list += QString(1024 * 1024, QLatin1Char('x'));
        emit f.js.recvLoginInfoInHtml(list);
        QTest::qWait(10);
    }
    // Both have to be gone: a transport deleted without its socket would leave the unsent data in
    // memory.
    QVERIFY(waitFor([&] { return f.liveTransports() == 0 && f.liveSockets() == 0; }, 10000));
    // QString takes two bytes per character, so a list grown to 30 steps holds about 60 MiB
    // itself, more than the 48 MiB allowed below.
    list.clear();
    QTest::qWait(100);
    const qint64 after = residentKiB();
    qInfo("resident memory before %lld KiB, after the connection was closed %lld KiB", before, after);
    QVERIFY2(after - before < 48 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(after - before)));
    QCOMPARE(g_bridgeLog, QStringList {QStringLiteral("Closed a page-bridge connection that stopped reading")});

    // Lets run() return; a QThread must not be destroyed while its thread is still running.
    page.release.release();
    QVERIFY(page.wait(10000));
}

void TestGuard::oversizedMessageClosesItsConnection_data()
{
    QTest::addColumn<int>("mib");
    QTest::addColumn<bool>("closed");
    // The two rows bracket the size limit without naming it: 3 MiB must pass and 64 MiB must not.
    QTest::newRow("3 MiB") << 3 << false;
    QTest::newRow("64 MiB") << 64 << true;
}

void TestGuard::oversizedMessageClosesItsConnection()
{
    QFETCH(int, mib);
    QFETCH(bool, closed);
    ChannelFixture f;
    int calls = 0;
    QObject::connect(&f.js, &JsChannel::recvNoReadMsgCountFromHtml, [&] { ++calls; });
    ChannelClient client;
    QVERIFY(client.open(f.port(), ChannelFixture::origin) && client.init());
    const qint64 before = residentKiB();

    QProcess page;
    page.start(QStringLiteral("python3"),
               {QStringLiteral("-c"), QString::fromLatin1(kLargeMessage), QString::number(f.port()),
                QString::fromLatin1(ChannelFixture::origin), QString::number(qint64(mib) * 1024 * 1024)});
    // The server answers an invoke with its response frame, or closes with "too much data".
    QVERIFY(waitFor([&] { return page.state() == QProcess::NotRunning; }, 60000));
    const QByteArray answer = page.readAllStandardOutput().trimmed();
    QCOMPARE(answer, closed ? QByteArray("1009") : QByteArray("open"));
    QCOMPARE(calls, closed ? 0 : 1);
    if (closed) {
        QCOMPARE(g_bridgeLog,
                 QStringList {QStringLiteral("Closed a page-bridge connection whose message was too large")});
        const qint64 after = residentKiB();
        qInfo("resident memory before %lld KiB, after a message of %d MiB %lld KiB", before, mib, after);
        QVERIFY2(after - before < 8 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(after - before)));
    }
    // The other page keeps its connection.
    QVERIFY(client.invoke(QStringLiteral("setNoReadMsgCount"), {2}));
}

// Runs on a QCoreApplication, which supplies the event loop that the server, the clients and the
// waits share.
QTEST_GUILESS_MAIN(TestGuard)
#include "tst_bridge_guard.moc"
