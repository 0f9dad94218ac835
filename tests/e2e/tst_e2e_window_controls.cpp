// The window's and the tray's controls as a user meets them: menu keys without the menu bar,
// the start with the session, the first hide into the tray, a page bridge that comes late.
#include "ClientUnderTest.h"
#include "NoticeLines.h"
#include "TarvikConfig.h"
#include "Tools.h"

#include <QFile>
#include <QJsonDocument>
#include <QtTest>

namespace {

const QString kMainPage = QStringLiteral("/");
const QString kStillRunning = QStringLiteral("塔维克仍在运行");

void turnOnNoticeLog(TarvikProcess &tarvik)
{
    tarvik.setEnv(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarvik.notice.info=true"));
    tarvik.setEnv(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
}

int balloonsTitled(const TarvikProcess &tarvik, const QString &title)
{
    int n = 0;
    for (const NoticeLine &line : noticeLines(tarvik))
        n += line.what == QLatin1String("balloon") && line.fields.value(QLatin1String("title")) == title ? 1 : 0;
    return n;
}

// The client's windows that the user can see, the tray icon aside.
QList<xwin::Window> shownWindows(TarvikProcess &tarvik, const QString &titlePart)
{
    QList<xwin::Window> shown;
    for (xwin::Window window : xwin::windowsOf(tarvik.pid(), titlePart))
        if (xwin::isViewable(window))
            shown << window;
    return shown;
}

// The client's viewable windows but its tray icon (an icon-sized window in the tray host) and
// its balloons and pop-ups (which bypass the window manager).
QList<xwin::Window> windowsOnScreen(TarvikProcess &tarvik)
{
    QList<xwin::Window> shown;
    for (xwin::Window window : xwin::viewableWindowsOf(tarvik.pid())) {
        const QSize size = xwin::size(window);
        if ((size.width() > 64 || size.height() > 64) && !xwin::isOverrideRedirect(window))
            shown << window;
    }
    return shown;
}

QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return !executable || file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Only Tarvik's own processes reach its page bridge: the renderer's command prefix starts
// the late client beside the first renderer.
const char kRendererPrefix[] = R"(#!/bin/sh
mkdir "$TEST_LATE_OUT.started" 2>/dev/null && python3 "$TEST_LATE_SCRIPT" &
exec "$@"
)";

// A web-channel client that connects once the test says so (long after the page's load
// end), sets itself up as a page's qwebchannel.js does (init, its signals, then idle) and
// notes every handshake signal it hears.
const char kLateClient[] = R"(
import json, os, socket, struct, sys, time
out, origin, go = os.environ["TEST_LATE_OUT"], os.environ["TEST_LATE_ORIGIN"], os.environ["TEST_LATE_GO"]
def note(text):
    with open(out, "a") as f: f.write(text + "\n")
while not os.path.exists(go): time.sleep(0.1)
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
s.settimeout(60)
send(s, {"type": 3, "id": 1})
while True:
    m = receive(s)
    if m.get("type") == 10 and m.get("id") == 1: break
signals = dict(m["data"]["webobj"]["signals"])
names = {}
for name in ("setClientVersionInHtml", "enableWebNotice", "enableSaveLoginInfoInHtml"):
    names[signals[name]] = name
    send(s, {"type": 7, "object": "webobj", "signal": signals[name]})
send(s, {"type": 4})
note("ready")
try:
    while True:
        m = receive(s)
        if m.get("type") == 1 and m.get("signal") in names:
            note(names[m["signal"]] + " " + json.dumps(m.get("args", [])))
except OSError:
    pass
)";

QStringList lines(const QString &path)
{
    return QString::fromUtf8(fileText(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class E2eWindowControls : public QObject
{
    Q_OBJECT
private slots:
    void menuKeysWithoutTheMenuBar();
    void startedBySessionWaitsInTheTray();
    void olderAutostartEntryIsRewritten();
    void firstHideTellsOnce();
    void lateBridgeGetsTheHandshake();
};

void E2eWindowControls::menuKeysWithoutTheMenuBar()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    client.home.writeSettings(QStringLiteral("GeneralSettings"), QStringLiteral("isShowMenuBar"), false);
    QVERIFY(client.startClient());

    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("ctrl+s")));
    QVERIFY2(waitUntil([&] { return !shownWindows(client.tarvik, QStringLiteral("系统设置")).isEmpty(); }, 15000),
             "Ctrl+S did not open the settings window");
    QVERIFY(xwin::pressKeys(shownWindows(client.tarvik, QStringLiteral("系统设置")).first(), QStringLiteral("Escape")));

    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("ctrl+q")));
    QVERIFY2(client.tarvik.waitForExit(30000), "Ctrl+Q did not quit");
    QCOMPARE(client.tarvik.exitCode(), 0);
}

void E2eWindowControls::startedBySessionWaitsInTheTray()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    turnOnNoticeLog(client.tarvik);
    client.tarvik.setArguments({QStringLiteral("--autostart")});
    QVERIFY(client.tarvik.start(client.service.baseUrl()));
    const auto connected = client.service.waitForEvent(QStringLiteral("bridge:connected"), 60000, onPage(kMainPage));
    QVERIFY2(connected, "the page in the hidden window did not connect");
    QVERIFY(client.service.waitForEvent(QStringLiteral("enableWebNotice"), 30000, fromClient(connected->clientId)));
    const xwin::Window icon = client.tarvik.waitForTrayIcon();
    QVERIFY(icon != 0);
    // Nothing of the client is on the screen but its tray icon.
    QVERIFY2(windowsOnScreen(client.tarvik).isEmpty(),
             qPrintable(xwin::title(windowsOnScreen(client.tarvik).value(0))));

    // Notices of the page come as usual.
    const QString notice
            = QString::fromUtf8(QJsonDocument(QJsonObject {{QStringLiteral("title"), QStringLiteral("托盘里的提醒")},
                                                           {QStringLiteral("content"), QStringLiteral("窗口未显示")}})
                                        .toJson(QJsonDocument::Compact));
    QVERIFY(client.service.callSlot(kMainPage, QStringLiteral("sendMsgFromHtml(QString)"), {notice}));
    QVERIFY2(waitUntil([&] { return balloonsTitled(client.tarvik, QStringLiteral("托盘里的提醒")) == 1; }, 20000),
             "no notice from the page of the hidden window");
    QVERIFY(windowsOnScreen(client.tarvik).isEmpty());

    // The tray icon brings the window.
    QVERIFY(xwin::click(icon, QPoint(4, 4)));
    QVERIFY2(waitUntil([&] { return !windowsOnScreen(client.tarvik).isEmpty(); }, 15000),
             "the tray icon did not bring the window");
}

void E2eWindowControls::olderAutostartEntryIsRewritten()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    client.home.writeSettings(QStringLiteral("GeneralSettings"), QStringLiteral("isAutoRun"), true);
    const QString entry = client.home.path(QStringLiteral(".config/autostart/Tarvik.desktop"));
    const QByteArray head = "[Desktop Entry]\nType=Application\nName=Tarvik\nExec=" TARVIK_EXECUTABLE;
    const QByteArray old = head + "\n";
    QVERIFY(writeFile(entry, old));
    QVERIFY(client.startClient());
    QVERIFY2(waitUntil([&] { return fileText(entry).contains(" --autostart\n"); }, 20000), fileText(entry).constData());
    QCOMPARE(fileText(entry), head + " --autostart\n");
}

void E2eWindowControls::firstHideTellsOnce()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    turnOnNoticeLog(client.tarvik);
    QVERIFY(client.startClient());
    const xwin::Window icon = client.tarvik.waitForTrayIcon();
    QVERIFY(icon != 0);

    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("ctrl+h")));
    QVERIFY(waitUntil([&] { return !xwin::isViewable(client.window); }, 15000));
    QVERIFY(waitUntil([&] { return balloonsTitled(client.tarvik, kStillRunning) == 1; }, 10000));

    QVERIFY(xwin::click(icon, QPoint(4, 4)));
    QVERIFY(waitUntil([&] { return xwin::isViewable(client.window); }, 15000));
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("alt+F4")));
    QVERIFY(waitUntil([&] { return !xwin::isViewable(client.window); }, 15000));
    QTest::qWait(1000);
    QCOMPARE(balloonsTitled(client.tarvik, kStillRunning), 1);
    QVERIFY(client.tarvik.isRunning());
}

// A bridge connection that joins long after the load end gets the handshake of that load.
void E2eWindowControls::lateBridgeGetsTheHandshake()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    const QString prefix = client.home.path(QStringLiteral("renderer-prefix"));
    const QString script = client.home.path(QStringLiteral("late.py"));
    const QString notes = client.home.path(QStringLiteral("late.txt"));
    const QString go = client.home.path(QStringLiteral("late.go"));
    QVERIFY(writeFile(prefix, kRendererPrefix, true));
    QVERIFY(writeFile(script, kLateClient));
    client.tarvik.setEnv(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                         QStringLiteral("--renderer-cmd-prefix=") + prefix);
    client.tarvik.setEnv(QStringLiteral("TEST_LATE_SCRIPT"), script);
    client.tarvik.setEnv(QStringLiteral("TEST_LATE_OUT"), notes);
    client.tarvik.setEnv(QStringLiteral("TEST_LATE_GO"), go);
    client.tarvik.setEnv(QStringLiteral("TEST_LATE_ORIGIN"), QString::fromLatin1(client.service.origin()));
    QVERIFY(client.startClient());
    QVERIFY(client.service.waitForEvent(QStringLiteral("setClientVersionInHtml"), 30000,
                                        fromClient(client.mainPage.clientId)));
    QTest::qWait(1000);
    client.service.clearEvents();

    QVERIFY(writeFile(go, "go"));
    QVERIFY2(waitUntil([&] { return lines(notes).size() >= 4; }, 20000), qPrintable(lines(notes).join('\n')));
    QTest::qWait(500);
    QCOMPARE(lines(notes), (QStringList {"ready", "setClientVersionInHtml [\"" TARVIK_VERSION "\"]",
                                         "enableWebNotice [true]", "enableSaveLoginInfoInHtml [true]"}));

    // The page that was there already hears the same states again, and nothing else.
    const QStringList seen = client.signalsUntilRoundTrip(client.mainPage);
    for (const QString &signal : seen)
        QVERIFY2(QStringList({"setClientVersionInHtml(\"" TARVIK_VERSION "\")", "enableWebNotice(true)",
                              "enableSaveLoginInfoInHtml(true)"})
                         .contains(signal),
                 qPrintable(signal));
}

QTEST_GUILESS_MAIN(E2eWindowControls)
#include "tst_e2e_window_controls.moc"
