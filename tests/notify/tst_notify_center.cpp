/*
 * Sends notice texts through NoticeCenter and checks where each one ends up: in a tray balloon, in
 * a pop-up of NotifyManager, in the list of recent notices, or nowhere. What comes back is watched
 * as JsChannel signals towards the page and as the request to bring the window to the front. Every
 * test gets a new tray icon, channel, manager and center around one lasting settings object, and
 * the manager needs a policy before a page's notice can become a pop-up. The tests without a tray
 * icon build a center of their own, where showWithoutTray() decides whether notices are kept or
 * ignored.
 */
#include "NoticeFixture.h"
#include "bridge/JsChannel.h"
#include "core/AppSettings.h"
#include "notify/NoticeCenter.h"
#include "notify/NotifyManager.h"
#include "notify/NotifyWindow.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSoundEffect>
#include <QSystemTrayIcon>
#include <QtTest>

#include <memory>

// The notice flow with a real tray icon (the test display has a tray host) and a real
// sound effect (the test desktop has a sound server).
class NotifyCenterTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void balloonTexts_data();
    void balloonTexts();
    void realBalloonShowsShortenedTexts();
    void balloonClickReportsLatestNotice();
    void balloonClickWithoutNotice();
    void popupNoticeGoesToManager();
    void incompleteNoticeSoundsOnly_data();
    void incompleteNoticeSoundsOnly();
    void malformedNoticeIsDropped_data();
    void malformedNoticeIsDropped();
    void voiceOffPlaysNothing();
    void withoutTrayEverythingIsIgnored();
    void withoutManagerEverythingIsABalloon();
    void systemInfo_data();
    void systemInfo();
    void recentMenuAfterBurst();
    void recentListKeepsTwenty();
    void recentInvitationStaysAnswerable_data();
    void recentInvitationStaysAnswerable();
    void recentMenuText_data();
    void recentMenuText();
    void withoutTrayPopupsStillPopUp();
    void withoutTrayOrServerAWebNotificationIsOurPopUp();

private:
    // Its address is registered once in initTestCase(), so init() assigns new values to this
    // object instead of making another.
    AppSettings m_settings;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<JsChannel> m_js;
    std::unique_ptr<NotifyManager> m_manager;
    // Built on raw pointers to the three objects above, so it has to be created after them and
    // released before them.
    std::unique_ptr<NoticeCenter> m_center;
};

namespace {
// A notice with busicType 2 and the format "task" matches this and becomes a pop-up; one with
// busicType 0 and no format stays a balloon.
const char kPopupPolicy[] = R"({"status":1,"busicTypes":[2],"noticeInfo":[
    {"targetType":0,"busicType":2,"key":["task"]}]})";

QWidget *balloonWidget()
{
    // Qt's balloon is a private class without a header to include, so it is recognised by its
    // class name among the visible windows.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && qstrcmp(w->metaObject()->className(), "QBalloonTip") == 0)
            return w;
    }
    return nullptr;
}

// A click through the X server (XTEST), where the pointer really is.
bool realClick(const QPoint &globalPoint)
{
    // execute() waits for the tool to end and gives a negative number when it can't be started, so
    // 0 means that the click was sent. The application handles it only when its event loop runs
    // again, which is why callers go on with a QTRY check.
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(globalPoint.x()),
                              QString::number(globalPoint.y()), QStringLiteral("click"), QStringLiteral("1")})
           == 0;
}

QStringList actionTexts(const QMenu &menu)
{
    QStringList texts;
    // Separators are actions too and take a place in the result, which matters to callers that
    // count.
    for (QAction *action : menu.actions())
        texts << action->text();
    return texts;
}
} // namespace

void NotifyCenterTest::initTestCase()
{
    QVERIFY2(QSystemTrayIcon::isSystemTrayAvailable(), "the display needs a tray host");
    setAppSettings(&m_settings);
}

void NotifyCenterTest::init()
{
    m_settings = AppSettings();
    m_tray = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":AppIcon.ico")));
    m_tray->show();
    m_js = std::make_unique<JsChannel>();
    m_manager = std::make_unique<NotifyManager>();
    m_center = std::make_unique<NoticeCenter>(m_tray.get(), m_js.get(), m_manager.get());
    m_center->setSoundSource(QUrl(QStringLiteral("qrc:/notice.wav")));
    // Qt reports a balloon click on the tray icon; this passes it to the slot that tells the page.
    // The test with the real balloon click depends on it.
    connect(m_tray.get(), &QSystemTrayIcon::messageClicked, m_center.get(),
            &NoticeCenter::handleSystemTraymessageClicked);
}

void NotifyCenterTest::cleanup()
{
    // The center goes first because it holds raw pointers to the others.
    m_center.reset();
    m_manager.reset();
    m_js.reset();
    m_tray.reset();
}

void NotifyCenterTest::balloonTexts_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("shownTitle");
    QTest::addColumn<QString>("shownText");

    QTest::newRow("15 characters whole") << "一二三四五六七八九十一二三四五"
                                         << "abcdefghijklmno"
                                         << "一二三四五六七八九十一二三四五"
                                         << "abcdefghijklmno";
    // The limit is 15 characters for title and text alike. A 16th is replaced by three dots, so 16
    // characters in give 18 out, while the row above with exactly 15 stays whole.
    QTest::newRow("16 characters cut") << "一二三四五六七八九十一二三四五六"
                                       << "abcdefghijklmnop"
                                       << "一二三四五六七八九十一二三四五..."
                                       << "abcdefghijklmno...";
    QTest::newRow("short") << "会议"
                           << "三点开始"
                           << "会议"
                           << "三点开始";
}

void NotifyCenterTest::balloonTexts()
{
    QFETCH(QString, title);
    QFETCH(QString, content);
    m_center->handleWebNoticeMsg(notice(title, content));
    QCOMPARE(m_center->balloon().shownCount(), 1);
    QTEST(m_center->balloon().lastTitle(), "shownTitle");
    QTEST(m_center->balloon().lastText(), "shownText");
    // The stay time is 3 seconds until a manifest says otherwise, and the balloon takes
    // milliseconds: 3 * 1000.
    QCOMPARE(m_center->balloon().lastMsecs(), 3000);
}

void NotifyCenterTest::realBalloonShowsShortenedTexts()
{
    m_center->handleWebNoticeMsg(notice(QStringLiteral("abcdefghijklmnop"), QStringLiteral("内容")));
    QWidget *balloon = nullptr;
    // The assignment inside the condition looks the widget up anew on each try and leaves it in
    // the variable for the lines below.
    QTRY_VERIFY((balloon = balloonWidget()) != nullptr);
    QStringList texts;
    for (QLabel *label : balloon->findChildren<QLabel *>())
        texts << label->text();
    // Read from the labels on the screen, not from what the center recorded: 16 letters went in,
    // 15 and the dots must be seen.
    QVERIFY2(texts.contains(QStringLiteral("abcdefghijklmno...")), qPrintable(texts.join('|')));
    QVERIFY2(texts.contains(QStringLiteral("内容")), qPrintable(texts.join('|')));
}

void NotifyCenterTest::balloonClickReportsLatestNotice()
{
    // Without a policy the second notice below would be a balloon as well and replace the first
    // one.
    m_manager->setNoticePolicy(m_js.get(), policy(kPopupPolicy));
    QSignalSpy reported(m_js.get(), &JsChannel::showMsgNotificationInHtml);
    QSignalSpy front(m_center.get(), &NoticeCenter::bringToFrontRequested);

    const QString balloonNotice = notice(QStringLiteral("气泡"), QStringLiteral("内容"));
    const QString popupNotice = notice(QStringLiteral("弹窗"), QStringLiteral("内容"), 2, QStringLiteral("task"));
    m_center->handleWebNoticeMsg(balloonNotice);
    m_center->handleWebNoticeMsg(popupNotice);
    // The second notice has a window of its own, so the first one's balloon is still there to be
    // clicked.
    QCOMPARE(m_manager->visiblePopups().size(), 1);

    // A real click on the balloon that Qt shows on this display.
    QWidget *balloon = nullptr;
    QTRY_VERIFY((balloon = balloonWidget()) != nullptr);
    // The middle of the balloon is clear of the close button in its corner, which would dismiss it
    // without reporting a click.
    QTest::mouseClick(balloon, Qt::LeftButton, {}, QPoint(balloon->width() / 2, balloon->height() / 2));
    QCOMPARE(reported.count(), 1);
    // The center remembers one text, the latest, however it was shown. So the click on the first
    // notice's balloon reports the second notice.
    QCOMPARE(reported.at(0).at(0).toString(), popupNotice);
    QCOMPARE(front.count(), 1);
    QVERIFY(m_center->lastNoticeMsg().isEmpty());

    // The first click used up the remembered text, so another one finds nothing to report and must
    // not raise the window either.
    m_center->handleSystemTraymessageClicked();
    QCOMPARE(reported.count(), 1);
    QCOMPARE(front.count(), 1);
}

void NotifyCenterTest::balloonClickWithoutNotice()
{
    QSignalSpy reported(m_js.get(), &JsChannel::showMsgNotificationInHtml);
    QSignalSpy front(m_center.get(), &NoticeCenter::bringToFrontRequested);
    // No notice has come in yet, so there is no text to hand to the page and no reason to raise
    // the window.
    m_center->handleSystemTraymessageClicked();
    QCOMPARE(reported.count(), 0);
    QCOMPARE(front.count(), 0);
}

void NotifyCenterTest::popupNoticeGoesToManager()
{
    m_manager->setNoticePolicy(m_js.get(), policy(kPopupPolicy));
    // Written out by hand because notice() puts neither a busicId nor a notifyId into its extras.
    const QString text
            = R"({"title":"T","content":"C","format":"task","extras":{"busicType":2,"busicId":"b","notifyId":"n"}})";
    m_center->handleWebNoticeMsg(text);
    // A notice goes one way or the other: shown as a pop-up, it must not give a balloon too.
    QCOMPARE(m_center->balloon().shownCount(), 0);
    QCOMPARE(m_manager->visiblePopups().size(), 1);
    NotifyWindow *popup = m_manager->visiblePopups().first();
    QCOMPARE(popup->kind(), NoticeKind::TaskReminder);
    QCOMPARE(popup->title(), QStringLiteral("T"));
    QCOMPARE(m_center->lastNoticeMsg(), text);

    QSignalSpy read(m_js.get(), &JsChannel::noticeReadInHtml);
    QTest::mouseClick(popup->findChild<QWidget *>(QStringLiteral("notifyBtnKnown")), Qt::LeftButton);
    QCOMPARE(read.count(), 1);
    // A notice is reported as read under its notifyId "n", not under its busicId "b".
    QCOMPARE(read.at(0).at(0).toString(), QStringLiteral("n"));
}

void NotifyCenterTest::incompleteNoticeSoundsOnly_data()
{
    // These texts all parse as JSON, even the array, but lack a title, a content or both. That is
    // enough to sound and to be remembered, but not to be shown.
    QTest::addColumn<QString>("text");
    QTest::newRow("no content") << R"({"title":"T"})";
    QTest::newRow("no title") << R"({"content":"C"})";
    QTest::newRow("empty object") << "{}";
    QTest::newRow("array") << "[1]";
}

void NotifyCenterTest::incompleteNoticeSoundsOnly()
{
    QFETCH(QString, text);
    QSignalSpy sound(m_center.get(), &NoticeCenter::soundStarted);
    m_center->handleWebNoticeMsg(text);
    QCOMPARE(m_center->balloon().shownCount(), 0);
    QCOMPARE(m_manager->visiblePopups().size(), 0);
    QCOMPARE(sound.count(), 1);
    QCOMPARE(m_center->lastNoticeMsg(), text);
}

void NotifyCenterTest::malformedNoticeIsDropped_data()
{
    // Unlike the incomplete notices above, these two don't parse at all, so they must leave no
    // trace.
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("broken") << R"({"title":"T","content":)";
}

void NotifyCenterTest::malformedNoticeIsDropped()
{
    QFETCH(QString, text);
    const QString earlier = notice(QStringLiteral("T"), QStringLiteral("C"));
    m_center->handleWebNoticeMsg(earlier);
    // Created after the earlier notice, whose own sound would otherwise be counted.
    QSignalSpy sound(m_center.get(), &NoticeCenter::soundStarted);
    m_center->handleWebNoticeMsg(text);
    QCOMPARE(sound.count(), 0);
    QCOMPARE(m_center->balloon().shownCount(), 1);
    // The earlier balloon may still be open, and a click on it has to report its own notice, so a
    // dropped text must not overwrite the remembered one.
    QCOMPARE(m_center->lastNoticeMsg(), earlier);
}

void NotifyCenterTest::voiceOffPlaysNothing()
{
    // Set after init() has built the center, so the setting must be looked up when a notice
    // arrives, not once at construction.
    m_settings.isSysNoticeVoice = false;
    QSignalSpy sound(m_center.get(), &NoticeCenter::soundStarted);
    m_center->handleWebNoticeMsg(notice(QStringLiteral("T"), QStringLiteral("C")));
    m_center->handleWebNoticeMsg(QStringLiteral(R"({"title":"T"})"));
    // One balloon from two notices: the second has no content and could only have sounded.
    QCOMPARE(m_center->balloon().shownCount(), 1);
    QCOMPARE(sound.count(), 0);
    // Playing may begin a little after it is asked for, so a check made at once could miss it.
    QTest::qWait(200);
    // An effect that was never created counts as silent too.
    QVERIFY(!m_center->sound().effect() || !m_center->sound().effect()->isPlaying());
}

void NotifyCenterTest::withoutTrayEverythingIsIgnored()
{
    m_manager->setNoticePolicy(m_js.get(), policy(kPopupPolicy));
    // With no tray icon and no call of showWithoutTray(), the center drops even the notice that
    // the manager could have shown as a pop-up.
    NoticeCenter center(nullptr, m_js.get(), m_manager.get());
    QSignalSpy sound(&center, &NoticeCenter::soundStarted);
    center.handleWebNoticeMsg(notice(QStringLiteral("T"), QStringLiteral("C")));
    center.handleWebNoticeMsg(notice(QStringLiteral("T"), QStringLiteral("C"), 2, QStringLiteral("task")));
    QCOMPARE(center.balloon().shownCount(), 0);
    QCOMPARE(m_manager->visiblePopups().size(), 0);
    QCOMPARE(sound.count(), 0);
    QVERIFY(center.lastNoticeMsg().isEmpty());
}

void NotifyCenterTest::withoutManagerEverythingIsABalloon()
{
    // A null manager is allowed. The notice that is a pop-up elsewhere in these tests then comes
    // as a balloon instead of being lost.
    NoticeCenter center(m_tray.get(), m_js.get(), nullptr);
    center.handleWebNoticeMsg(notice(QStringLiteral("T"), QStringLiteral("C"), 2, QStringLiteral("task")));
    QCOMPARE(center.balloon().shownCount(), 1);
}

void NotifyCenterTest::systemInfo_data()
{
    QTest::addColumn<QString>("global");
    QTest::addColumn<int>("noticeStayTime");

    // Two kinds of absence differ: with no systemInfo at all the earlier 7 stays, but a systemInfo
    // without noticeStayTime, as in the row "absent gives 3", sets the value back to 3.
    QTest::newRow("no systemInfo keeps the value") << R"({"forceNotice":{}})" << 7;
    QTest::newRow("taken") << R"({"systemInfo":{"noticeStayTime":5}})" << 5;
    QTest::newRow("1 is taken") << R"({"systemInfo":{"noticeStayTime":1}})" << 1;
    // From here on the value is not a whole number of at least 1. Such a value gives 3 and doesn't
    // leave the earlier 7 in place.
    QTest::newRow("0 gives 3") << R"({"systemInfo":{"noticeStayTime":0}})" << 3;
    QTest::newRow("negative gives 3") << R"({"systemInfo":{"noticeStayTime":-4}})" << 3;
    QTest::newRow("absent gives 3") << R"({"systemInfo":{"checkUpdateInterval":600}})" << 3;
    QTest::newRow("string gives 3") << R"({"systemInfo":{"noticeStayTime":"5"}})" << 3;
    QTest::newRow("fraction gives 3") << R"({"systemInfo":{"noticeStayTime":4.5}})" << 3;
}

void NotifyCenterTest::systemInfo()
{
    QFETCH(QString, global);
    QFETCH(int, noticeStayTime);
    // The center starts at 3, so the loop applies a manifest with 7 before the row's own. A row
    // that ends at 3 then proves a reset, and the first row proves that 7 was kept.
    QCOMPARE(m_center->noticeStayTime(), 3);
    // As the main window applies a manifest.
    for (const QString &manifestGlobal : {QStringLiteral(R"({"systemInfo":{"noticeStayTime":7}})"), global}) {
        const std::optional<VersionManifest> manifest = VersionManifest::read(
                QStringLiteral(R"({"global":%1})").arg(manifestGlobal).toUtf8(), QStringLiteral("linux"));
        QVERIFY(manifest);
        // Empty when the manifest has no systemInfo. The setter is then left alone, which is what
        // keeps the earlier value.
        if (manifest->noticeStayTime)
            m_center->setNoticeStayTime(*manifest->noticeStayTime);
    }
    QCOMPARE(m_center->noticeStayTime(), noticeStayTime);

    m_center->handleWebNoticeMsg(notice(QStringLiteral("T"), QStringLiteral("C")));
    // The manifest counts in seconds and the balloon in milliseconds, so 5 must arrive as 5000.
    QCOMPARE(m_center->balloon().lastMsecs(), noticeStayTime * 1000);
}

void NotifyCenterTest::recentMenuAfterBurst()
{
    m_manager->setNoticePolicy(m_js.get(), policy(kPopupPolicy));
    // Pop-ups at 0, 2 and 4, balloons at 1 and 3. A balloon replaces the one before it, so only
    // the list can still bring back the first.
    const QStringList burst {
            notice(QStringLiteral("整理周报"), QStringLiteral("周五前"), 2, QStringLiteral("task")),
            notice(QStringLiteral("会议"), QStringLiteral("三点开始")),
            notice(QStringLiteral("提交报告"), QStringLiteral("今天"), 2, QStringLiteral("task")),
            notice(QStringLiteral("系统消息"), QStringLiteral("维护通知")),
            notice(QStringLiteral("审阅合同"), QStringLiteral("明天"), 2, QStringLiteral("task")),
    };
    // The minute may change during the burst, so the time in front of an entry may match either
    // this one or the one taken afterwards.
    const QString before = QTime::currentTime().toString(QStringLiteral("HH:mm "));
    for (const QString &text : burst)
        m_center->handleWebNoticeMsg(text);
    const QString after = QTime::currentTime().toString(QStringLiteral("HH:mm "));

    // A real menu, filled as it opens.
    QMenu menu;
    m_center->attachRecentMenu(&menu);
    // Attaching adds no entries yet; they are made on aboutToShow, which popup() emits before the
    // menu appears.
    QVERIFY(menu.actions().isEmpty());
    menu.popup(QPoint(40, 40));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QStringList texts = actionTexts(menu);
    // The notices, then 清除 below a line.
    QCOMPARE(texts.size(), 7);
    QVERIFY(menu.actions().at(5)->isSeparator());
    QCOMPARE(texts.takeLast(), QStringLiteral("清除"));
    // With the last entry taken off, the separator's text is at the end and has to go as well.
    texts.removeLast();
    for (QString &text : texts) {
        QVERIFY2(text.startsWith(before) || text.startsWith(after), qPrintable(text));
        // Both times have the same length, as "14:05 " has 6 characters, so one size cuts either
        // of them.
        text = text.mid(before.size());
    }
    // Newest first. A pop-up notice is labelled with its kind and title, so "明天" doesn't appear,
    // while a balloon notice has its title and content.
    QCOMPARE(texts, QStringList({QStringLiteral("任务提醒：审阅合同"), QStringLiteral("系统消息：维护通知"),
                                 QStringLiteral("任务提醒：提交报告"), QStringLiteral("会议：三点开始"),
                                 QStringLiteral("任务提醒：整理周报")}));

    // The fourth newest, the balloon that was replaced long ago, is opened as "查看详情" would.
    QSignalSpy reported(m_js.get(), &JsChannel::showMsgNotificationInHtml);
    QSignalSpy front(m_center.get(), &NoticeCenter::bringToFrontRequested);
    // The menu counts from the newest and burst from the oldest, so index 3 here is burst.at(4 -
    // 3), the first balloon.
    QAction *balloon = menu.actions().at(3);
    // xdotool needs screen coordinates, while actionGeometry() gives the menu's own.
    QVERIFY(realClick(menu.mapToGlobal(menu.actionGeometry(balloon).center())));
    QTRY_COMPARE(reported.count(), 1);
    QCOMPARE(reported.at(0).at(0).toString(), burst.at(1));
    QCOMPARE(front.count(), 1);
    QTRY_VERIFY(!menu.isVisible());

    // Opened again, it shows what came since, and the list is not used up by opening.
    m_center->handleWebNoticeMsg(notice(QStringLiteral("新来的"), QStringLiteral("内容")));
    menu.popup(QPoint(40, 40));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    // Six notices, the separator and 清除. If the old entries were not removed before the refill,
    // there would be 15.
    QCOMPARE(menu.actions().size(), 8);
    QVERIFY(menu.actions().at(0)->text().endsWith(QStringLiteral("新来的：内容")));

    // 清除 empties the list; the menu then says there is nothing.
    menu.actions().last()->trigger();
    // trigger() runs the action but, unlike a click, doesn't close the menu.
    menu.hide();
    QVERIFY(m_center->recentNotices().entries().isEmpty());
    // Sent by hand, the signal refills the menu without opening it on the screen.
    emit menu.aboutToShow();
    QCOMPARE(actionTexts(menu), QStringList {QStringLiteral("暂无通知")});
}

void NotifyCenterTest::recentListKeepsTwenty()
{
    for (int i = 1; i <= 25; ++i)
        m_center->handleWebNoticeMsg(notice(QStringLiteral("通知%1").arg(i), QStringLiteral("内容")));
    const QList<RecentNotices::Entry> &entries = m_center->recentNotices().entries();
    // Of 25 notices the oldest five, 1 to 5, have dropped out, so the list runs from 25 down to 6.
    QCOMPARE(entries.size(), 20);
    QCOMPARE(entries.first().label, QStringLiteral("通知25：内容"));
    QCOMPARE(entries.last().label, QStringLiteral("通知6：内容"));
    // The whole text is kept beside the shortened label, so even the oldest entry can be opened
    // like a new notice.
    QCOMPARE(entries.last().rawMsg, notice(QStringLiteral("通知6"), QStringLiteral("内容")));

    // An empty list says so instead of opening as an empty box.
    NoticeCenter fresh(m_tray.get(), m_js.get(), m_manager.get());
    QMenu menu;
    fresh.attachRecentMenu(&menu);
    emit menu.aboutToShow();
    // The list belongs to one center: none of the 20 notices above appear for this new one. The
    // single entry is a remark and can't be chosen.
    QCOMPARE(menu.actions().size(), 1);
    QVERIFY(!menu.actions().at(0)->isEnabled());
}

void NotifyCenterTest::recentInvitationStaysAnswerable_data()
{
    QTest::addColumn<QString>("answer"); // an entry of the list's submenu, or the pop-up's button
    // The word that the test's two lambdas write down: "accept" for receiveScheduleInHtml and
    // "reject" for rejectScheduleInHtml.
    QTest::addColumn<QString>("signal");
    QTest::newRow("接受 in the list") << "接受"
                                      << "accept";
    QTest::newRow("拒绝 in the list") << "拒绝"
                                      << "reject";
    QTest::newRow("answered on the pop-up") << "notifyBtnKnown"
                                            << "accept";
}

void NotifyCenterTest::recentInvitationStaysAnswerable()
{
    QFETCH(QString, answer);
    QFETCH(QString, signal);
    m_manager->setNoticePolicy(m_js.get(), policy(R"({"status":1,"busicTypes":[6],"noticeInfo":[
        {"targetType":2,"busicType":6,"key":["invite"]}]})"));
    // Built here because the answer names the schedule by its busicId, which notice() doesn't set.
    const QString invitation = jsonString(
            {{QStringLiteral("title"), QStringLiteral("产品评审")},
             {QStringLiteral("content"), QStringLiteral("王芳邀请你")},
             {QStringLiteral("format"), QStringLiteral("invite")},
             {QStringLiteral("extras"),
              QJsonObject {{QStringLiteral("busicType"), 6}, {QStringLiteral("busicId"), QStringLiteral("sch-7")}}}});
    m_center->handleWebNoticeMsg(invitation);
    QTRY_COMPARE(m_manager->visiblePopups().size(), 1);

    QStringList answers;
    // Both signals write into one list, so a single comparison finds a missing, a doubled and a
    // wrong answer.
    connect(m_js.get(), &JsChannel::receiveScheduleInHtml, this,
            [&](const QString &id) { answers << QStringLiteral("accept:") + id; });
    connect(m_js.get(), &JsChannel::rejectScheduleInHtml, this,
            [&](const QString &id) { answers << QStringLiteral("reject:") + id; });
    QSignalSpy shown(m_js.get(), &JsChannel::showMsgNotificationInHtml);

    QMenu menu;
    m_center->attachRecentMenu(&menu);
    emit menu.aboutToShow();
    QCOMPARE(menu.actions().size(), 3); // the invitation, then 清除 below a line
    // Fetch it anew after another aboutToShow, as that fills the menu again.
    QMenu *submenu = menu.actions().at(0)->menu();
    QVERIFY2(submenu, "an unanswered invitation has its answers in the list");
    QCOMPARE(actionTexts(*submenu),
             QStringList({QStringLiteral("接受"), QStringLiteral("拒绝"), QStringLiteral("查看详情")}));

    // The pop-up's button is named by its object name, which starts with "notify"; the other rows
    // hold the visible text of a submenu entry.
    if (answer.startsWith(QLatin1String("notify"))) {
        auto *button = m_manager->visiblePopups().at(0)->findChild<QPushButton *>(answer);
        QVERIFY(button);
        // On an invitation this button accepts, while on the task reminder further up the button
        // of the same name reports the notice as read.
        button->click();
    } else {
        for (QAction *action : submenu->actions())
            if (action->text() == answer)
                action->trigger();
    }
    QCOMPARE(answers, QStringList {signal + QStringLiteral(":sch-7")});
    // Answering also reports the notice to the page, once and with its full text, just as opening
    // it does.
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).toString(), invitation);

    // Answered once, wherever: the list opens it as any other notice.
    emit menu.aboutToShow();
    QCOMPARE(menu.actions().size(), 3);
    // The entry remains but has lost its submenu. In the row answered on the pop-up, this shows
    // that the list learns of answers given elsewhere.
    QVERIFY(!menu.actions().at(0)->menu());
}

void NotifyCenterTest::recentMenuText_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "任务提醒：整理周报"
                           << "14:05 任务提醒：整理周报";
    // A single '&' would underline the next character and vanish.
    QTest::newRow("ampersand") << "会议：A&B"
                               << "14:05 会议：A&&B";
    // A tab would split it into a shortcut column, a line break into two lines.
    QTest::newRow("tab and lines") << "会议：第一行\n第二行\t完"
                                   << "14:05 会议：第一行 第二行 完";
    // 50 characters become 40 and a single "…", not the three dots of a balloon. The time in front
    // is not part of the 40.
    QTest::newRow("long cut") << QString(50, QChar(0x5b57)) << "14:05 " + QString(40, QChar(0x5b57)) + "…";
}

void NotifyCenterTest::recentMenuText()
{
    QFETCH(QString, label);
    // A fixed time makes the expected text the same whenever the test runs; menuText() works from
    // the entry alone.
    const RecentNotices::Entry entry {QTime(14, 5), label, QString(), QString(), {}};
    QTEST(RecentNotices::menuText(entry), "shown");
}

void NotifyCenterTest::withoutTrayPopupsStillPopUp()
{
    // No tray host on this desktop: notices are kept and pop-ups pop up; balloons go to the
    // desktop's notification server (tst_notify_desktop).
    m_manager->setNoticePolicy(m_js.get(), policy(kPopupPolicy));
    NoticeCenter center(nullptr, m_js.get(), m_manager.get());
    // The one difference from withoutTrayEverythingIsIgnored(), where the same null tray icon
    // means that nothing is kept.
    center.showWithoutTray();
    const QString popup = notice(QStringLiteral("T"), QStringLiteral("C"), 2, QStringLiteral("task"));
    center.handleWebNoticeMsg(popup);
    QCOMPARE(m_manager->visiblePopups().size(), 1);
    QCOMPARE(center.lastNoticeMsg(), popup);
    QCOMPARE(center.recentNotices().entries().size(), 1);
    QCOMPARE(center.recentNotices().entries().at(0).label, QStringLiteral("任务提醒：T"));
}

void NotifyCenterTest::withoutTrayOrServerAWebNotificationIsOurPopUp()
{
    // No tray host and no notification server to be reached: the page's notification must not
    // go by unseen.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    // The changed bus address is not put back, so a test placed after this one would inherit it.
    NoticeCenter center(nullptr, m_js.get(), m_manager.get());
    center.showWithoutTray();
    QSignalSpy front(&center, &NoticeCenter::bringToFrontRequested);
    // The callback is not used up by its first call: the click on the pop-up brings this to 1 and
    // the list entry to 2.
    int clicks = 0;
    const QString title = QStringLiteral("<b>新消息</b>");
    center.showWebNotification(title, QStringLiteral("王芳：评审改到 15:00"), [&] { ++clicks; });
    // That no server can be reached may turn out only after the call has returned, so the pop-up
    // is waited for.
    QTRY_COMPARE(m_manager->visiblePopups().size(), 1);
    NotifyWindow *popup = m_manager->visiblePopups().first();
    auto *shownTitle = popup->findChild<QLabel *>(QStringLiteral("notifyTitle"));
    QVERIFY(shownTitle);
    QCOMPARE(shownTitle->text(), title);
    // With a label's automatic text format the tags would vanish and the title turn bold; a page's
    // text has to appear as it was sent.
    QCOMPARE(shownTitle->textFormat(), Qt::PlainText);
    // A notification from the page has no kind to name, so this label stays empty.
    QCOMPARE(popup->findChild<QLabel *>(QStringLiteral("notifyType"))->text(), QString());

    // A click on it reaches the page's onclick and brings the window.
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(popup->width() / 2, popup->height() / 2));
    QCOMPARE(clicks, 1);
    QCOMPARE(front.count(), 1);

    // 最近通知 keeps it, and opens it the same way.
    QCOMPARE(center.recentNotices().entries().size(), 1);
    QCOMPARE(center.recentNotices().entries().at(0).label, title + QStringLiteral("：王芳：评审改到 15:00"));
    QMenu menu;
    center.attachRecentMenu(&menu);
    emit menu.aboutToShow();
    menu.actions().first()->trigger();
    QCOMPARE(clicks, 2);
    QCOMPARE(front.count(), 2);
}

QTEST_MAIN(NotifyCenterTest)
#include "tst_notify_center.moc"
