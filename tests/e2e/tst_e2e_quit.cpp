// Quitting tells the page to log out of its notice centre; closing into the tray does not.
#include "ClientUnderTest.h"
#include "TarvikConfig.h"
#include "Tools.h"

#include <QFile>
#include <QtTest>

namespace {

// Only Tarvik's own processes reach its page bridge, so the listener is started by the
// engine: the renderer's command prefix starts it once beside the first renderer.
const char kRendererPrefix[] = R"(#!/bin/sh
mkdir "$TEST_LISTENER_OUT.started" 2>/dev/null && python3 "$TEST_LISTENER_SCRIPT" &
exec "$@"
)";

// A web-channel client on the first bridge port that answers: subscribes to the logout
// signal, writes "subscribed" and then "logout" when the signal comes.
const char kListener[] = R"(
import json, os, socket, struct, sys
out, origin = os.environ["TEST_LISTENER_OUT"], os.environ["TEST_LISTENER_ORIGIN"]
def note(text):
    with open(out, "a") as f: f.write(text + "\n")
def connect():
    for port in (34667, 34767, 34867):
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
            s.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                       "Origin: " + origin + "\r\n\r\n").encode())
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = s.recv(1)
                if not chunk: raise OSError
                head += chunk
            if head.startswith(b"HTTP/1.1 101"): return s
        except OSError:
            pass
    sys.exit(1)
def exact(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk: sys.exit(2)
        data += chunk
    return data
def send(s, message):
    data = json.dumps(message).encode()
    head = bytes([0x81]) + (bytes([0x80 | len(data)]) if len(data) < 126 else bytes([0x80 | 126]) + struct.pack(">H", len(data)))
    s.sendall(head + b"\0\0\0\0" + data)
def receive(s):
    text = b""
    while True:
        b0, b1 = exact(s, 2)
        n = b1 & 0x7F
        if n == 126: n = struct.unpack(">H", exact(s, 2))[0]
        elif n == 127: n = struct.unpack(">Q", exact(s, 8))[0]
        text += exact(s, n)
        if b0 & 0x80: return json.loads(text)
s = connect()
s.settimeout(120)
send(s, {"type": 3, "id": 1})
while True:
    m = receive(s)
    if m.get("type") == 10 and m.get("id") == 1: break
index = dict(m["data"]["webobj"]["signals"])["logoutWsNoticeCenterInHtml"]
send(s, {"type": 4})
send(s, {"type": 7, "object": "webobj", "signal": index})
send(s, {"type": 6, "object": "webobj", "method": "setNoReadMsgCount", "args": [0], "id": 2})
while True:
    m = receive(s)
    if m.get("type") == 10 and m.get("id") == 2: note("subscribed")
    if m.get("type") == 1 and m.get("signal") == index:
        note("logout " + json.dumps(m.get("args", [])))
        break
)";

QStringList listenerNotes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   : QStringList();
}

bool writeFile(const QString &path, const char *text, bool executable)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
        return false;
    file.close();
    return !executable || file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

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
// page cannot report what it heard; a second channel client, started by the engine, listens.
void E2eQuit::quitTellsThePage()
{
    QFETCH(QString, way);
    QFETCH(bool, isQuitWhenClose);

    ClientUnderTest client;
    QVERIFY(client.startService());
    if (isQuitWhenClose)
        client.home.writeSettings(QStringLiteral("GeneralSettings"), QStringLiteral("isQuitWhenClose"), true);
    const QString prefix = client.home.path(QStringLiteral("renderer-prefix"));
    const QString script = client.home.path(QStringLiteral("listener.py"));
    const QString notes = client.home.path(QStringLiteral("listener.txt"));
    QVERIFY(writeFile(prefix, kRendererPrefix, true));
    QVERIFY(writeFile(script, kListener, false));
    client.tarvik.setEnv(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                         QStringLiteral("--renderer-cmd-prefix=") + prefix);
    client.tarvik.setEnv(QStringLiteral("TEST_LISTENER_SCRIPT"), script);
    client.tarvik.setEnv(QStringLiteral("TEST_LISTENER_OUT"), notes);
    client.tarvik.setEnv(QStringLiteral("TEST_LISTENER_ORIGIN"), QString::fromLatin1(client.service.origin()));
    QVERIFY(client.startClient());
    // A call answered after the subscription: the client has taken it in.
    QVERIFY2(waitUntil([&] { return listenerNotes(notes).contains(QStringLiteral("subscribed")); }, 30000),
             "the listener did not get onto the channel");

    if (way == QLatin1String("tray"))
        QVERIFY(client.tarvik.quitFromTrayMenu());
    else
        QVERIFY(xwin::pressKeys(client.window, way));

    QVERIFY2(waitUntil([&] { return listenerNotes(notes).contains(QStringLiteral("logout []")); }, 30000),
             "the client quit without telling the page");
    QVERIFY(client.tarvik.waitForExit(30000));
    QCOMPARE(client.tarvik.exitCode(), 0);
}

void E2eQuit::closingIntoTheTrayTellsNothing()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    QVERIFY(client.signalsUntilRoundTrip(client.mainPage)
                    .contains(QStringLiteral("setClientVersionInHtml(\"" TARVIK_VERSION "\")")));
    client.service.clearEvents();

    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("alt+F4")));
    QVERIFY(waitUntil([&] { return !xwin::isViewable(client.window); }, 15000));
    QVERIFY(client.tarvik.isRunning());

    // The page is still there; whatever the close sent it arrived before this round trip's answer.
    QCOMPARE(client.signalsUntilRoundTrip(client.mainPage), QStringList());
}

QTEST_GUILESS_MAIN(E2eQuit)
#include "tst_e2e_quit.moc"
