/*
 * Runs a NoticeCenter with neither tray icon nor pop-up manager, so that its notices travel over
 * D-Bus to a notification server and clicks on them come back the same way. main() moves the
 * process to a private session bus first; each test then starts the server or leaves it out, and
 * cleanup() stops it. What a user would see is checked from outside, by asking dunst and by
 * finding and clicking its window with xdotool. The last test drives DesktopPopups directly,
 * without using the center.
 */
#include "NoticeFixture.h"
#include "NotificationServer.h"
#include "bridge/JsChannel.h"
#include "core/AppSettings.h"
#include "notify/DesktopNotifier.h"
#include "notify/DesktopPopups.h"
#include "notify/NoticeCenter.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QRect>
#include <QtTest>

// Notices on a desktop without a tray host, against a real notification server (dunst) on a
// session bus of the test's own.
class NotifyDesktopTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void withoutServerTheNoticeIsKept();
    void noticeReachesServerAndItsClickOpensIt();
    void popupNoticeShownAgainReplacesItself();

private:
    AppSettings m_settings;
    std::unique_ptr<JsChannel> m_js;
    std::unique_ptr<NoticeCenter> m_center;
    NotificationServer m_server;
};

namespace {

// Where dunst shows its notices now; empty while it shows none.
QRect serverWindow()
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                QStringLiteral("Dunst"), QStringLiteral("getwindowgeometry"), QStringLiteral("--shell")});
    tool.waitForFinished(10000);
    QMap<QString, int> values;
    // The tool prints one pair per line: "WIDTH=300" is stored as 300 under WIDTH.
    for (const QByteArray &line : tool.readAllStandardOutput().split('\n')) {
        const int equals = line.indexOf('=');
        // Leaves out lines without a name, among them the empty piece after the last line break,
        // where indexOf() gives -1.
        if (equals > 0)
            values.insert(QString::fromLatin1(line.left(equals)), line.mid(equals + 1).toInt());
    }
    // Names that were not found read as 0, so without a window the rectangle is 0 by 0 and
    // isEmpty() is true.
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                 values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

bool realClick(const QPoint &globalPoint)
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(globalPoint.x()),
                              QString::number(globalPoint.y()), QStringLiteral("click"), QStringLiteral("1")})
           == 0;
}

// A notice of another program, with a default action of its own.
uint foreignNotice()
{
    QDBusMessage call = QDBusMessage::createMethodCall(notificationserver::kName,
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       notificationserver::kName, QStringLiteral("Notify"));
    // D-Bus checks argument types strictly: the replaced id must be unsigned, so a plain 0 would
    // not match. Here 0 asks for a new notice, and 60000 ms keeps it up until it is clicked.
    call << QStringLiteral("other") << uint(0) << QString() << QStringLiteral("别的程序") << QStringLiteral("它的通知")
         << QStringList {QStringLiteral("default"), QStringLiteral("打开")} << QVariantMap() << 60000;
    const QDBusReply<uint> reply = QDBusConnection::sessionBus().call(call);
    // 0 can stand for failure because a server doesn't give it to a notice.
    return reply.isValid() ? reply.value() : 0;
}

} // namespace

void NotifyDesktopTest::initTestCase()
{
    // Without a bus the waits below would only time out, with no hint of the cause.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus");
    setAppSettings(&m_settings);
}

void NotifyDesktopTest::init()
{
    m_js = std::make_unique<JsChannel>();
    m_center = std::make_unique<NoticeCenter>(nullptr, m_js.get(), nullptr);
    // Without this call a center that has no tray icon ignores its notices.
    m_center->showWithoutTray();
}

void NotifyDesktopTest::cleanup()
{
    m_center.reset();
    m_js.reset();
    // Runs after the test that never started the server too, so stop() has to cope with that.
    m_server.stop();
}

void NotifyDesktopTest::withoutServerTheNoticeIsKept()
{
    // A server already on the bus would take the notice, and the failure awaited below would not
    // come.
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(notificationserver::kName));
    const QString text = notice(QStringLiteral("会议"), QStringLiteral("三点开始"));
    m_center->handleWebNoticeMsg(text);
    QVERIFY(m_center->desktopNotifier());
    // Set up after the notice was sent, so the failure has to arrive through the event loop and
    // not during the call.
    QSignalSpy failed(m_center->desktopNotifier(), &DesktopNotifier::failed);
    QVERIFY(failed.wait(10000));
    QCOMPARE(m_center->recentNotices().entries().size(), 1);
    QCOMPARE(m_center->recentNotices().entries().at(0).rawMsg, text);
    // It can still be opened from the list.
    QSignalSpy reported(m_js.get(), &JsChannel::showMsgNotificationInHtml);
    m_center->openRecentNotice(text);
    QCOMPARE(reported.count(), 1);
}

void NotifyDesktopTest::noticeReachesServerAndItsClickOpensIt()
{
    QVERIFY2(m_server.start(), "dunst did not take the notification service's name");
    QSignalSpy reported(m_js.get(), &JsChannel::showMsgNotificationInHtml);
    QSignalSpy front(m_center.get(), &NoticeCenter::bringToFrontRequested);

    // Before any of ours: a click on another program's notice is not ours to answer.
    m_center->handleWebNoticeMsg(notice(QStringLiteral("更早"), QStringLiteral("内容")));
    QVERIFY(foreignNotice() != 0);
    // Our notice's delivery is still to be reported here: foreignNotice() blocks for its own reply
    // without running the event loop.
    QSignalSpy delivered(m_center->desktopNotifier(), &DesktopNotifier::delivered);
    QVERIFY(delivered.wait(10000));
    QTRY_VERIFY(NotificationServer::ask({QStringLiteral("count"), QStringLiteral("displayed")}).trimmed() == "2");
    // Both notices share one window, ours on top. Three quarters down is the middle of the lower
    // half: y = 150 in a window 200 high.
    QVERIFY(realClick(serverWindow().topLeft() + QPoint(150, serverWindow().height() * 3 / 4)));
    QTRY_VERIFY(NotificationServer::ask({QStringLiteral("count"), QStringLiteral("displayed")}).trimmed() == "1");
    QTRY_VERIFY(NotificationServer::ask({QStringLiteral("history")}).contains("它的通知"));
    // A wrong report might come late, so allow it half a second before counting none.
    QTest::qWait(500);
    QCOMPARE(reported.count(), 0);
    QVERIFY(realClick(serverWindow().center()));
    QTRY_COMPARE(reported.count(), 1);
    QCOMPARE(front.count(), 1);
    QTRY_VERIFY(NotificationServer::ask({QStringLiteral("count"), QStringLiteral("displayed")}).trimmed() == "0");

    // A long one, with what looks like markup, shortened as a balloon's text.
    const QString text
            = notice(QStringLiteral("一二三四五六七八九十一二三四五六"), QStringLiteral("<b>A302</b> 会议室"));
    m_center->handleWebNoticeMsg(text);
    QVERIFY(delivered.wait(10000));
    // The server's own number for the notice, used below to find it in the history.
    const uint id = delivered.last().at(0).toUInt();
    QTRY_VERIFY(!serverWindow().isEmpty());
    QVERIFY(realClick(serverWindow().center()));
    QTRY_COMPARE(reported.count(), 2);
    QCOMPARE(reported.last().at(0).toString(), text);
    QCOMPARE(front.count(), 2);

    // What dunst kept of it, read back from the server.
    QByteArray history;
    QTRY_VERIFY((history = NotificationServer::ask({QStringLiteral("history")})).contains(QByteArray::number(id)));
    // The title had 16 characters, so 15 and the dots remain, as in a balloon.
    QVERIFY2(history.contains(QStringLiteral("一二三四五六七八九十一二三四五...").toUtf8()), history.constData());
    // Escaped or as typed, either will do; the tags must not have been swallowed as markup.
    QVERIFY2(history.contains("&lt;b&gt;A302&lt;/b") || history.contains("<b>A302</b>"), history.constData());
}

void NotifyDesktopTest::popupNoticeShownAgainReplacesItself()
{
    QVERIFY2(m_server.start(), "dunst did not take the notification service's name");
    DesktopPopups popups;
    // The title is the same each time, so it can't be what tells one notice from another; the
    // notifyId has to.
    auto reminder = [](const QString &notifyId, const QString &content) {
        NotifyData data;
        data.title = QStringLiteral("整理周报");
        data.content = content;
        data.notifyId = notifyId;
        return data;
    };
    auto displayed = [] {
        return NotificationServer::ask({QStringLiteral("count"), QStringLiteral("displayed")}).trimmed();
    };

    // A minute on the screen outlasts the test, so the count can't fall because a notice ran out.
    popups.show(reminder(QStringLiteral("notify-1"), QStringLiteral("今天 17:00 截止")), m_js.get(), 60000);
    QTRY_COMPARE(displayed(), QByteArray("1"));
    // The page sends the same notice again, changed: it takes the place of the one shown.
    popups.show(reminder(QStringLiteral("notify-1"), QStringLiteral("今天 18:00 截止")), m_js.get(), 60000);
    // The count is 1 already, so a QTRY check would pass at once. The fixed wait gives a wrongly
    // added second notice time to appear.
    QTest::qWait(1000);
    QCOMPARE(displayed(), QByteArray("1"));
    // Another notifyId makes it a notice of its own, shown beside the first.
    popups.show(reminder(QStringLiteral("notify-2"), QStringLiteral("明天 09:00 截止")), m_js.get(), 60000);
    QTRY_COMPARE(displayed(), QByteArray("2"));
}

int main(int argc, char **argv)
{
    // Has to come before QApplication, whose platform code may open the session bus; Qt then keeps
    // that connection for the whole process.
    runOnPrivateSessionBus(argv);
    QApplication app(argc, argv);
    NotifyDesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notify_desktop.moc"
