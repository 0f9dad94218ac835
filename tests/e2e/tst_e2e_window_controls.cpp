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
// Matched as a whole balloon title, so it has to equal the client's wording exactly; a changed
// text makes the wait for the first balloon time out.
const QString kStillRunning = QStringLiteral("塔维克仍在运行");

// Call before each start of the client: a process takes its environment when it is launched, so a
// running one would log no notices. The category in the message pattern marks which log lines are
// notices.
void turnOnNoticeLog(TarvikProcess &tarvik)
{
    tarvik.setEnv(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarvik.notice.info=true"));
    tarvik.setEnv(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
}

// Counts over all the output gathered so far, not only what came since the last call. A test that
// starts the client twice therefore sees the balloons of both runs added up.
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
    // A matching title is not enough, as a window can exist while it is hidden; only the viewable
    // ones count as shown.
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
        // A window is dropped as icon-sized only when neither side exceeds 64 pixels: 64x64 is
        // out, 65x20 stays in.
        if ((size.width() > 64 || size.height() > 64) && !xwin::isOverrideRedirect(window))
            shown << window;
    }
    return shown;
}

QByteArray fileText(const QString &path)
{
    QFile file(path);
    // A file that is missing or can't be opened reads as empty, so a poll may begin before the
    // file is there.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &text)
{
    // QFile creates the file but not its folders, so the path is made first. Existing content is
    // replaced, and a short write counts as failure.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

// Each test builds its own client as a local object, so the tests share no state and can run in
// any order, and a failed check that returns early still destroys that client.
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
    // Written before the client starts, so that its very first window already comes up without the
    // menu bar.
    client.home.writeSettings(QStringLiteral("GeneralSettings"), QStringLiteral("isShowMenuBar"), false);
    QVERIFY(client.startClient());

    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("ctrl+s")));
    QVERIFY2(waitUntil([&] { return !shownWindows(client.tarvik, QStringLiteral("系统设置")).isEmpty(); }, 15000),
             "Ctrl+S did not open the settings window");
    // The window is looked up afresh, and first() relies on the wait above having found one.
    // Escape goes to the settings window, the quit key below to the main one.
    QVERIFY(xwin::pressKeys(shownWindows(client.tarvik, QStringLiteral("系统设置")).first(), QStringLiteral("Escape")));

    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("ctrl+q")));
    QVERIFY2(client.tarvik.waitForExit(30000), "Ctrl+Q did not quit");
    // An exit alone could also be a crash; code 0 shows that the shortcut ended the client in an
    // orderly way.
    QCOMPARE(client.tarvik.exitCode(), 0);
}

void E2eWindowControls::startedBySessionWaitsInTheTray()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    turnOnNoticeLog(client.tarvik);
    client.tarvik.setArguments({QStringLiteral("--autostart")});
    // The process is started directly, as no main window is to be expected here. Progress is read
    // from the page instead: its bridge connects, then the same page instance hears
    // enableWebNotice.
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
    // Exactly one is wanted: if the page's single call brought two balloons at once, the count
    // would go past 1 and the wait would fail.
    QVERIFY2(waitUntil([&] { return balloonsTitled(client.tarvik, QStringLiteral("托盘里的提醒")) == 1; }, 20000),
             "no notice from the page of the hidden window");
    // The balloon bypasses the window manager and is left out of this list, so the check fails
    // only if the notice brought up a real window.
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
    // Ends without a line break so that both texts can grow from it: the old entry adds only "\n",
    // the expected one " --autostart\n".
    const QByteArray head = "[Desktop Entry]\nType=Application\nName=Tarvik\nExec=" TARVIK_EXECUTABLE;
    const QByteArray old = head + "\n";
    QVERIFY(writeFile(entry, old));
    QVERIFY(client.startClient());
    QVERIFY2(waitUntil([&] { return fileText(entry).contains(" --autostart\n"); }, 20000), fileText(entry).constData());
    // The wait above only looks for the new argument; comparing the whole file also shows that the
    // other lines kept their text and nothing was appended.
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
    // Waiting for the first balloon here gives the later checks a fixed base of 1, from which any
    // repeat would show as 2.
    QVERIFY(waitUntil([&] { return balloonsTitled(client.tarvik, kStillRunning) == 1; }, 10000));

    QVERIFY(xwin::click(icon, QPoint(4, 4)));
    QVERIFY(waitUntil([&] { return xwin::isViewable(client.window); }, 15000));
    // The second hide takes another way, closing the window, which must neither repeat the balloon
    // nor end the client.
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("alt+F4")));
    QVERIFY(waitUntil([&] { return !xwin::isViewable(client.window); }, 15000));
    // That something does not come can't be polled for; the pause gives a wrong second balloon
    // time to reach the log before the count.
    QTest::qWait(1000);
    QCOMPARE(balloonsTitled(client.tarvik, kStillRunning), 1);
    QVERIFY(client.tarvik.isRunning());

    // Once per user: the next run hides without a word.
    client.tarvik.stop();
    // Drops the first run's events, so that waits during the next start can't be met by a page
    // that is already gone.
    client.service.clearEvents();
    turnOnNoticeLog(client.tarvik);
    QVERIFY(client.startClient());
    QVERIFY(client.tarvik.waitForTrayIcon() != 0);
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("ctrl+h")));
    QVERIFY(waitUntil([&] { return !xwin::isViewable(client.window); }, 15000));
    QTest::qWait(1000);
    QCOMPARE(balloonsTitled(client.tarvik, kStillRunning), 1); // the output holds both runs
}

// A page whose bridge connects well after its load end gets the handshake of that load, once.
void E2eWindowControls::lateBridgeGetsTheHandshake()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    // Stored between the two starts: the address is taken from the started service, and the client
    // has to find it in its settings when it launches.
    client.home.writeSettings(QStringLiteral("OtherSettings"), QStringLiteral("defaultMainPage"),
                              client.service.url(QStringLiteral("/?bridgeDelay=3000")).toString());
    QVERIFY(client.startClientWindow());
    const auto connected = client.service.waitForEvent(QStringLiteral("bridge:connected"), 60000, onPage(kMainPage));
    QVERIFY2(connected, "the page did not connect");
    // The literals join at compile time, so a version of 1.2.3 would give
    // setClientVersionInHtml("1.2.3"). The comparison covers order and number as well as the
    // texts.
    const QStringList handshake {"setClientVersionInHtml(\"" TARVIK_VERSION "\")", "enableWebNotice(true)",
                                 "enableSaveLoginInfoInHtml(true)"};
    QCOMPARE(client.signalsUntilRoundTrip(*connected), handshake);
    // Nothing more comes on its own: what the page heard since it connected is that, once.
    QTest::qWait(1000);
    // Counted from the same connection as before, so the list holds the first three signals again;
    // a repeated handshake would make it six.
    QCOMPARE(client.signalsUntilRoundTrip(*connected), handshake);
}

// No GUI application is needed in the test process itself: windows are inspected and keys sent
// through the xwin helpers, and the client runs as a process of its own.
QTEST_GUILESS_MAIN(E2eWindowControls)
#include "tst_e2e_window_controls.moc"
