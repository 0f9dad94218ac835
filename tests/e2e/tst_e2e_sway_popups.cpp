// Reminders on a headless sway session: three reminders and an invitation as pop-ups through
// Xwayland, standing in their slots at the top right without taking the keyboard, and as the
// desktop's notifications (mako) for the native Wayland client, which cannot place a window;
// either way the answers reach the page.
#include "ClientUnderTest.h"
#include "SwayDesktop.h"
#include "Tools.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QtTest>

#include <unistd.h>

namespace {

// Runs Tarvik on a headless sway session and clicks four notice buttons in its demo page, then
// answers one of the notices from outside. Through Xwayland, xdotool finds the pop-ups, gives
// their positions and clicks a button; for the native client, dbus-monitor records the Notify
// calls and mako invokes the action. Both ways end alike: the id of the last event before the
// clicks is kept, and a later event from the main page must carry the answer. The checks index
// slots and calls by the order of the buttons here, with the invitation last.
const QStringList kPageButtons {QStringLiteral("send-task"), QStringLiteral("send-schedule"),
                                QStringLiteral("send-task"), QStringLiteral("send-invite")};
// Pop-ups are told from the process's other windows by this exact size. If Tarvik's pop-ups change
// size, popupsOn() finds none until this follows.
const QSize kPopupSize(344, 174);
constexpr int kOutputWidth = 1280;

struct XGeometry
{
    // The X window id in decimal, as xdotool prints it, kept so that a click can be aimed at this
    // window.
    qulonglong window = 0;
    QRect rect;
};

// The pop-ups of pid on the X display, as the X server has them (sway draws windows that
// bypass it where X puts them).
// The X tools run on $DISPLAY, set to Xwayland's.
QList<XGeometry> popupsOn(qint64 pid)
{
    QList<XGeometry> popups;
    const ToolResult found
            = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--pid"), QString::number(pid)});
    for (const QByteArray &id : found.output.split('\n')) {
        // The output ends in a newline, so the split leaves an empty last piece that is no window
        // id.
        if (id.trimmed().isEmpty())
            continue;
        const ToolResult shape
                = runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                                      QString::fromLatin1(id.trimmed())});
        // The --shell form prints lines such as X=915 and WIDTH=344. A key that is missing reads
        // as 0, so a window that vanished between the two xdotool calls gets an empty size and is
        // dropped by the comparison below.
        QMap<QString, int> values;
        for (const QByteArray &line : shape.output.split('\n')) {
            const QList<QByteArray> pair = line.split('=');
            if (pair.size() == 2)
                values.insert(QString::fromLatin1(pair.at(0)), pair.at(1).toInt());
        }
        const QRect rect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                         values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
        if (rect.size() == kPopupSize)
            popups.append({id.trimmed().toULongLong(), rect});
    }
    // The callers take the index in this list as the slot number, counted from the top, and the
    // search does not promise that order.
    std::sort(popups.begin(), popups.end(),
              [](const XGeometry &a, const XGeometry &b) { return a.rect.top() < b.rect.top(); });
    return popups;
}

// A Notify call to the notification server, as dbus-monitor prints it.
struct NotifyCall
{
    QString summary;
    QStringList actions; // key, label, key, label, ...
    // The -1 lasts only until notifyCalls() fills the field; a call without the hint ends up with
    // 0, which is what toInt() makes of an empty capture.
    int urgency = -1;
    QString desktopEntry;
    QString icon;
};

// Cuts the dump at each "method call " and reads every Notify block by its indentation: the call's
// own arguments stand three spaces in, the elements of its arrays six. This keeps the action
// strings apart from the icon and the summary without a full parser.
QList<NotifyCall> notifyCalls(const QByteArray &monitored)
{
    QList<NotifyCall> calls;
    const QString text = QString::fromUtf8(monitored);
    // MultilineOption makes ^ and $ match at each line. Exactly three spaces before the word
    // leaves out the strings inside arrays, which are indented further.
    static const QRegularExpression stringArg(QStringLiteral("^   string \"(.*)\"$"),
                                              QRegularExpression::MultilineOption);
    static const QRegularExpression urgency(QStringLiteral("string \"urgency\"\\s*variant\\s+byte (\\d+)"));
    static const QRegularExpression entry(QStringLiteral("string \"desktop-entry\"\\s*variant\\s+string \"([^\"]*)\""));
    static const QRegularExpression actionArg(QStringLiteral("^      string \"(.*)\"$"),
                                              QRegularExpression::MultilineOption);
    for (const QString &block : text.split(QStringLiteral("method call "))) {
        if (!block.contains(QLatin1String("member=Notify")))
            continue;
        NotifyCall call;
        QStringList strings;
        for (auto it = stringArg.globalMatch(block); it.hasNext();)
            strings << it.next().captured(1);
        // The string arguments of Notify begin with application name, icon and summary; the
        // replaced id between the first two is a number and is not collected. A block whose output
        // has not arrived this far is left out and read at a later poll.
        if (strings.size() < 3)
            continue;
        call.icon = strings.at(1);
        call.summary = strings.at(2);
        // The actions are the first array of the call, ahead of the hints. The end is searched
        // from that start, so the cut stops at this array's own closing bracket and no hint is
        // taken for an action.
        const int actionsStart = block.indexOf(QLatin1String("array ["));
        const QString actions
                = block.mid(actionsStart, block.indexOf(QLatin1String("   ]"), actionsStart) - actionsStart);
        for (auto it = actionArg.globalMatch(actions); it.hasNext();)
            call.actions << it.next().captured(1);
        call.urgency = urgency.match(block).captured(1).toInt();
        call.desktopEntry = entry.match(block).captured(1);
        calls.append(call);
    }
    return calls;
}

// mako's notices: each a map of its members ("id", "summary", ...).
QList<QVariantMap> makoNotices(const QDBusConnection &bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/fr/emersion/Mako"),
            QStringLiteral("fr.emersion.Mako"), QStringLiteral("ListNotifications"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    QList<QVariantMap> notices;
    // An error or a timeout gives an empty list, the same as no notices, so a caller that polls
    // simply asks again.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return notices;
    // It is const so that the reading overloads of QDBusArgument are used; endArray() also exists
    // as a non-const one for writing.
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QVariantMap notice;
        list >> notice;
        notices.append(notice);
    }
    list.endArray();
    return notices;
}

// True only if a proper reply came within 5 s. The bus name is the standard one of notification
// servers, while the path and the interface are mako's own.
bool makoCall(const QDBusConnection &bus, const QString &method, const QVariantList &args = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/fr/emersion/Mako"),
                                                       QStringLiteral("fr.emersion.Mako"), method);
    call.setArguments(args);
    return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

} // namespace

// One sway session with its notification server serves all the tests, while each test or data row
// starts a client of its own. Notices left in mako by one row can therefore still be there in the
// next.
class E2eSwayPopups : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_sway.stop(); }
    void popupsThroughXwayland();
    void notificationsForTheNativeClient_data();
    void notificationsForTheNativeClient();

private:
    bool startClient(ClientUnderTest &client, bool xwayland);
    // Clicks the demo page's notice buttons, one after another.
    bool sendReminders(ClientUnderTest &client);
    std::optional<PageEvent> waitForPageSignal(ClientUnderTest &client, const QString &name, int since);
    bool focused(qint64 pid) const { return m_sway.windowOf(pid).value(QLatin1String("focused")).toBool(); }
    void screenshot(const QString &name) const
    {
        const QString shots = qEnvironmentVariable("TARVIK_TEST_SCREENSHOTS");
        if (!shots.isEmpty())
            m_sway.screenshot(shots + QStringLiteral("/sway-popups-%1.png").arg(name));
    }

    SwayDesktop m_sway;

public:
    // Static, because main() sets it before the test object exists.
    static inline bool s_privateTmp = false;
};

void E2eSwayPopups::initTestCase()
{
    // A skip in initTestCase() skips all the tests of the class.
    if (!s_privateTmp)
        QSKIP("needs root: a private /tmp (mount namespace) and sway as another user");
    m_sway.enableXwayland();
    QVERIFY(m_sway.start());
    QVERIFY(m_sway.startNotificationServer());
    QVERIFY2(m_sway.admitRootToXwayland(), "Xwayland did not start");
}

// Returns true only when the main page is connected, the manifest has been requested and the
// window has the keyboard. The last matters to the tests, which check that no notice takes the
// focus away.
bool E2eSwayPopups::startClient(ClientUnderTest &client, bool xwayland)
{
    // Its policy sends the page's reminders to pop-ups.
    if (!client.service.setManifestScenario(QStringLiteral("demo")) || !client.startService())
        return false;
    // The variables are collected here first and then handed over one by one, since the process
    // takes them through setEnv().
    QProcessEnvironment env;
    if (xwayland)
        m_sway.addXwaylandClientEnvironment(env);
    else
        m_sway.addClientEnvironment(env);
    for (const QString &name : env.keys())
        client.tarvik.setEnv(name, env.value(name));
    client.tarvik.setEnv(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarvik.notice.info=true"));
    if (!client.tarvik.start(client.service.baseUrl()) || !client.waitForMainPage()
        || !client.service.waitForEvent(QStringLiteral("manifest:request"), 30000))
        return false;
    // The event tells that the request reached the service, not that Tarvik has taken in the
    // answer. Reminders sent too early could be handled before the demo policy applies.
    QTest::qWait(1000); // the reply is read
    const qint64 pid = client.tarvik.pid();
    return waitUntil([&] { return focused(pid); }, 30000);
}

bool E2eSwayPopups::sendReminders(ClientUnderTest &client)
{
    for (const QString &button : kPageButtons) {
        if (!client.service.runCommand({{QStringLiteral("clientId"), client.mainPage.clientId},
                                        {QStringLiteral("action"), QStringLiteral("click")},
                                        {QStringLiteral("selector"), QLatin1Char('#') + button}}))
            return false;
        // The tests check slots and calls in click order, so each notice gets a moment before the
        // next one is sent.
        QTest::qWait(300);
    }
    return true;
}

// Passing the last event id from before the action as since keeps an earlier event of the same
// name from counting as the answer. The client id limits the search to the main page. The result
// is empty if nothing comes within 15 s.
std::optional<PageEvent> E2eSwayPopups::waitForPageSignal(ClientUnderTest &client, const QString &name, int since)
{
    const QString clientId = client.mainPage.clientId;
    return client.service.waitForEvent(
            name, 15000, [&](const PageEvent &event) { return event.clientId == clientId && event.id > since; });
}

void E2eSwayPopups::popupsThroughXwayland()
{
    ClientUnderTest client;
    QVERIFY(startClient(client, true));
    const qint64 pid = client.tarvik.pid();
    qputenv("DISPLAY", m_sway.xwaylandDisplay().toLatin1());
    // Taken before the clicks so that no answer can be missed. last() needs a non-empty list,
    // which startClient() ensures by having waited for an event.
    const int since = client.service.events().last().id;
    QVERIFY(sendReminders(client));

    // The fourth pushed the first out: three in the slots, from the top.
    QList<XGeometry> popups;
    // popups is filled by reference, so the last reading outlives the wait, for the failure
    // message and for the click below.
    const bool placed = waitUntil(
            [&] {
                popups = popupsOn(pid);
                if (popups.size() != 3)
                    return false;
                for (int slot = 0; slot < 3; ++slot) {
                    // The left edge is 1280 - 1 - 364 = 915 and the tops are 40, 234 and 428. With
                    // a height of 174, a step of 194 leaves 20 pixels between two pop-ups.
                    if (popups.at(slot).rect.topLeft() != QPoint(kOutputWidth - 1 - 364, 40 + slot * 194))
                        return false;
                }
                return true;
            },
            15000);
    QString where;
    for (const XGeometry &popup : popups)
        where += QStringLiteral("(%1,%2) ").arg(popup.rect.x()).arg(popup.rect.y());
    QVERIFY2(placed, qPrintable(QStringLiteral("pop-ups at ") + where));
    QVERIFY(!popups.at(0).rect.intersects(popups.at(1).rect) && !popups.at(1).rect.intersects(popups.at(2).rect));
    // The user goes on typing in the main window.
    QVERIFY2(focused(pid), m_sway.message({QStringLiteral("-t"), QStringLiteral("get_tree")}).constData());
    screenshot(QStringLiteral("xwayland"));

    // 拒绝 on the invitation in the last slot: the middle one of its three buttons.
    const XGeometry invitation = popups.at(2);
    // Counted from the lower right corner: a 10 pixel margin, one whole button of 78 and half of
    // the next, 39. In a pop-up of 344 by 174 this is the point (217, 154), relative to the window
    // as --window expects.
    const QPoint reject(invitation.rect.width() - 10 - 78 - 39, invitation.rect.height() - 6 - 14);
    QVERIFY(runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(invitation.window),
                     QString::number(reject.x()), QString::number(reject.y()), QStringLiteral("click"),
                     QStringLiteral("1")})
                    .ok());
    QVERIFY2(waitForPageSignal(client, QStringLiteral("rejectScheduleInHtml"), since),
             "the answer did not reach the page");
}

void E2eSwayPopups::notificationsForTheNativeClient_data()
{
    // Compared as the beginning of a notice's summary, because a schedule reminder has its start
    // time after the caption.
    QTest::addColumn<QString>("summary"); // of the notice answered
    QTest::addColumn<QString>("action");
    // Name of the event that the page must report once the action is invoked.
    QTest::addColumn<QString>("answer");

    QTest::newRow("invitation, 接受") << "日程邀请"
                                      << "acknowledge"
                                      << "receiveScheduleInHtml";
    QTest::newRow("invitation, 拒绝") << "日程邀请"
                                      << "reject"
                                      << "rejectScheduleInHtml";
    QTest::newRow("task reminder, 知道啦") << "任务提醒"
                                           << "acknowledge"
                                           << "noticeReadInHtml";
    QTest::newRow("schedule reminder, 查看详情") << "日程提醒"
                                                 << "details"
                                                 << "showMsgNotificationInHtml";
}

void E2eSwayPopups::notificationsForTheNativeClient()
{
    QFETCH(QString, summary);
    QFETCH(QString, action);
    QFETCH(QString, answer);

    // The sway session has a bus of its own, so it is reached by its address and not through
    // QDBusConnection::sessionBus().
    QDBusConnection bus = QDBusConnection::connectToBus(m_sway.sessionBusAddress(), QStringLiteral("sway-session"));
    QVERIFY(bus.isConnected());
    // Notices left from an earlier row could match the summary searched for below, and the wrong
    // client's notice would be answered.
    QVERIFY(makoCall(bus, QStringLiteral("DismissAllNotifications")));
    ClientUnderTest client;
    QVERIFY(startClient(client, false));
    const qint64 pid = client.tarvik.pid();
    QProcess monitor;
    // Has to be running before the reminders are sent, as it prints only the calls made while it
    // listens.
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--address"), m_sway.sessionBusAddress(),
                   QStringLiteral("interface='org.freedesktop.Notifications',member='Notify'")});
    QVERIFY(monitor.waitForStarted());
    QTest::qWait(500); // its match rule is in
    const int since = client.service.events().last().id;
    QVERIFY(sendReminders(client));

    QByteArray monitored;
    QList<NotifyCall> calls;
    QVERIFY2(waitUntil(
                     [&] {
                         // Each read returns only the new bytes, and a call may be split between
                         // two reads. The text is therefore gathered and parsed again from the
                         // beginning each time.
                         monitored += monitor.readAllStandardOutput();
                         calls = notifyCalls(monitored);
                         return calls.size() >= 4;
                     },
                     15000),
             monitored.constData());
    monitor.terminate();
    monitor.waitForFinished();
    QStringList summaries;
    for (const NotifyCall &call : calls)
        summaries << call.summary;
    // A schedule reminder's start time follows its caption.
    QVERIFY2(summaries.size() == 4 && summaries.at(0) == QStringLiteral("任务提醒")
                     && summaries.at(1).startsWith(QStringLiteral("日程提醒"))
                     && summaries.at(2) == QStringLiteral("任务提醒") && summaries.at(3) == QStringLiteral("日程邀请"),
             qPrintable(summaries.join(QLatin1Char('|')) + QLatin1Char('\n') + QString::fromUtf8(monitored)));
    const NotifyCall &task = calls.at(0);
    // Keys and labels alternate, and the comparison also fixes their order.
    QCOMPARE(task.actions, (QStringList {QStringLiteral("details"), QStringLiteral("查看详情"),
                                         QStringLiteral("acknowledge"), QStringLiteral("知道啦")}));
    // In the desktop notification specification 1 is normal and 2 is critical, so the task
    // reminder is normal and the invitation below critical.
    QCOMPARE(task.urgency, 1);
    QCOMPARE(task.desktopEntry, QStringLiteral("tarvik"));
    QCOMPARE(task.icon, QStringLiteral("tarvik"));
    const NotifyCall &invitation = calls.at(3);
    QCOMPARE(invitation.actions,
             (QStringList {QStringLiteral("acknowledge"), QStringLiteral("接受"), QStringLiteral("reject"),
                           QStringLiteral("拒绝"), QStringLiteral("details"), QStringLiteral("查看详情")}));
    QCOMPARE(invitation.urgency, 2);
    QVERIFY2(focused(pid), "a notice took the keyboard");
    // Every row shows the same four notices, so one row takes the picture for all.
    if (action == QLatin1String("acknowledge") && summary == QStringLiteral("日程邀请"))
        screenshot(QStringLiteral("native"));

    // 0 can stand for "not found yet", as a notification server never gives it out as an id.
    uint id = 0;
    QVERIFY(waitUntil(
            [&] {
                // The loop runs on after a match, so of the two task reminders the later one in
                // mako's list is answered. Either would do, since only the name of the page's
                // event is checked.
                for (const QVariantMap &notice : makoNotices(bus)) {
                    if (notice.value(QStringLiteral("summary")).toString().startsWith(summary))
                        id = notice.value(QStringLiteral("id")).toUInt();
                }
                return id != 0;
            },
            5000));
    // Stands in for the user's click on the notice. id is a uint because the D-Bus type sent
    // follows the type in the QVariant.
    QVERIFY(makoCall(bus, QStringLiteral("InvokeAction"), {id, action}));
    QVERIFY2(waitForPageSignal(client, answer, since), qPrintable(answer + QStringLiteral(" did not reach the page")));
}
int main(int argc, char **argv)
{
    // Without root the namespace is not even tried, and the flag stays false, which makes
    // initTestCase() skip. The hand-written main() lets this run before the application object and
    // the test are made.
    E2eSwayPopups::s_privateTmp = ::geteuid() == 0 && SwayDesktop::enterPrivateTmp();
    QCoreApplication app(argc, argv);
    E2eSwayPopups test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_sway_popups.moc"
