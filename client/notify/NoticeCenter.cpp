/*
 * Receives the page's notices and web notifications and decides how the user sees them. A notice
 * message becomes a pop-up when the manager chooses a kind for it, otherwise a balloon; web
 * notifications are balloons too. A balloon goes to the tray icon, without one to the desktop's
 * notification server, and failing that to a pop-up of our own. What is shown is also entered in
 * m_recent, from which the recent menu is built. Clicks and answers go back to the page through
 * signals of the JsChannel, together with a request to bring the window to the front.
 */
#include "NoticeCenter.h"

#include "DesktopNotifier.h"
#include "NoticeLog.h"
#include "NoticeMessage.h"
#include "NotifyManager.h"
#include "bridge/JsChannel.h"

#include <QMenu>

#include <climits>

NoticeCenter::NoticeCenter(QSystemTrayIcon *tray, JsChannel *jsChannel, NotifyManager *manager, QObject *parent)
    : QObject(parent), m_tray(tray), m_jsChannel(jsChannel), m_manager(manager), m_balloon(tray), m_sound(this)
{
    connect(&m_sound, &NoticeSound::started, this, &NoticeCenter::soundStarted);
    // However an invitation is answered (pop-up, list), the list stops offering the answers.
    if (m_jsChannel) {
        // answerInvitation emits these same signals, so an answer from the recent menu is marked
        // by this path as well.
        connect(m_jsChannel, &JsChannel::receiveScheduleInHtml, this,
                [this](const QString &busicId) { m_recent.markAnswered(busicId); });
        connect(m_jsChannel, &JsChannel::rejectScheduleInHtml, this,
                [this](const QString &busicId) { m_recent.markAnswered(busicId); });
    }
}

// Both have to change together: m_tray decides whether notices are accepted and whether the
// desktop's server is used, m_balloon shows on the icon.
void NoticeCenter::setTray(QSystemTrayIcon *tray)
{
    m_tray = tray;
    m_balloon.setTray(tray);
}

void NoticeCenter::showWithoutTray() { m_showWithoutTray = true; }

void NoticeCenter::setSoundSource(const QUrl &source) { m_sound.setSource(source); }

// Without a tray icon messages are dropped unless showWithoutTray was called. A message that lacks
// a title or content shows nothing and is not listed, but it still becomes the last message and
// may play the sound.
void NoticeCenter::handleWebNoticeMsg(const QString &strMsg)
{
    if (strMsg.isEmpty() || (!m_tray && !m_showWithoutTray))
        return;
    NoticeMessage msg;
    if (!NoticeMessage::parse(strMsg, &msg))
        return;
    // Set after parsing, so an unreadable message does not displace the one a balloon click opens.
    m_lastNoticeMsg = strMsg;

    if (!msg.title.isEmpty() && !msg.content.isEmpty()) {
        // Without a manager no kind is chosen and the message becomes a balloon.
        const std::optional<NoticeKind> kind
                = m_manager ? m_manager->choosePopupKind(msg.busicType, msg.format) : std::nullopt;
        if (kind) {
            NotifyData data;
            data.kind = *kind;
            data.title = msg.title;
            data.content = msg.content;
            data.busicId = msg.busicId;
            data.startTime = msg.startTime;
            data.endTime = msg.endTime;
            data.rawMsg = strMsg;
            data.notifyId = msg.notifyId;
            logNotice("pop-up", {{QStringLiteral("kind"), int(*kind)},
                                 {QStringLiteral("title"), data.title},
                                 {QStringLiteral("content"), data.content},
                                 {QStringLiteral("notifyId"), data.notifyId}});
            const QString name = noticeKindName(*kind);
            const QString label = name.isEmpty() ? msg.title : name + QStringLiteral("：") + msg.title;
            // An invitation is listed with its busicId, which lets the recent menu offer the
            // answers and markAnswered find the entry.
            if (*kind == NoticeKind::ScheduleInvitation)
                m_recent.addInvitation(label, strMsg, msg.busicId);
            else
                m_recent.add(label, strMsg);
            m_manager->postNotice(data);
        } else {
            // An earlier web notification's handler would otherwise take the click on this
            // balloon; with it gone, the click opens m_lastNoticeMsg.
            m_webNotificationClick = {};
            m_recent.add(msg.title + QStringLiteral("：") + msg.content, strMsg);
            // Seconds to milliseconds, multiplied in 64 bits and capped: 5 gives 5000, while
            // 3000000 would give 3000000000 and becomes INT_MAX.
            const int msecs = int(qMin<qint64>(qint64(m_noticeStayTime) * 1000, INT_MAX));
            showBalloon(msg.title, msg.content, msecs, [this, strMsg] { openRecentNotice(strMsg); });
        }
    }
    // Quiet while the desktop asks for it.
    if (!m_manager || !m_manager->doNotDisturb())
        m_sound.playIfEnabled();
}

void NoticeCenter::focusNewestPopup()
{
    if (m_manager)
        m_manager->focusNewest();
}

// Serves clicks on the tray balloon and on the desktop notice. A web notification's handler goes
// first; without one the last message is opened. Either is used up by the click, so a second click
// does not repeat it.
void NoticeCenter::handleSystemTraymessageClicked()
{
    if (m_webNotificationClick) {
        // Taken out of the member before it runs, so a handler that leads to a new web
        // notification does not have its successor wiped. The explicit reset is needed because a
        // moved-from std::function need not be empty.
        const auto click = std::move(m_webNotificationClick);
        m_webNotificationClick = {};
        click();
        emit bringToFrontRequested();
        return;
    }
    if (m_lastNoticeMsg.isEmpty())
        return;
    if (m_jsChannel)
        emit m_jsChannel->showMsgNotificationInHtml(m_lastNoticeMsg);
    m_lastNoticeMsg.clear();
    emit bringToFrontRequested();
}

void NoticeCenter::attachRecentMenu(QMenu *menu)
{
    // Filled anew at each opening, so changes to m_recent need not touch the menu.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillRecentMenu(menu); });
}

void NoticeCenter::fillRecentMenu(QMenu *menu)
{
    menu->clear();
    if (m_recent.entries().isEmpty()) {
        menu->addAction(tr("暂无通知"))->setEnabled(false);
        return;
    }
    for (const RecentNotices::Entry &entry : m_recent.entries()) {
        // The menu items capture copies, because the list may change between opening the menu and
        // the click.
        const QString rawMsg = entry.rawMsg;
        if (entry.open) {
            // A web notification: its page's click handler.
            const std::function<void()> open = entry.open;
            menu->addAction(RecentNotices::menuText(entry), this, [this, open] {
                open();
                emit bringToFrontRequested();
            });
            continue;
        }
        if (entry.invitationId.isEmpty()) {
            menu->addAction(RecentNotices::menuText(entry), this, [this, rawMsg] { openRecentNotice(rawMsg); });
            continue;
        }
        // An invitation whose pop-up went unanswered: answered here as on the pop-up.
        const QString busicId = entry.invitationId;
        QMenu *answers = menu->addMenu(RecentNotices::menuText(entry));
        answers->addAction(tr("接受"), this, [this, busicId, rawMsg] { answerInvitation(busicId, rawMsg, true); });
        answers->addAction(tr("拒绝"), this, [this, busicId, rawMsg] { answerInvitation(busicId, rawMsg, false); });
        answers->addAction(tr("查看详情"), this, [this, rawMsg] { openRecentNotice(rawMsg); });
    }
    menu->addSeparator();
    menu->addAction(tr("清除"), this, [this] { m_recent.clear(); });
}

// Without a channel nothing is sent and the entry keeps its answers. Otherwise the answer goes out
// first, which marks the entry, and then the notice is opened as well.
void NoticeCenter::answerInvitation(const QString &busicId, const QString &rawMsg, bool accept)
{
    if (!m_jsChannel)
        return;
    if (accept)
        emit m_jsChannel->receiveScheduleInHtml(busicId);
    else
        emit m_jsChannel->rejectScheduleInHtml(busicId);
    openRecentNotice(rawMsg);
}

void NoticeCenter::openRecentNotice(const QString &rawMsg)
{
    emit bringToFrontRequested();
    if (m_jsChannel)
        emit m_jsChannel->showMsgNotificationInHtml(rawMsg);
}

// The handler is kept in three places: for a click on the balloon, for the recent list, and for
// the fallback pop-up.
void NoticeCenter::showWebNotification(const QString &title, const QString &text, std::function<void()> onClick)
{
    if (!m_tray && !m_showWithoutTray)
        return;
    logNotice("web-notification", {{QStringLiteral("title"), title}, {QStringLiteral("text"), text}});
    // Replaces the handler of the previous web notification; that one can still be run from the
    // recent list.
    m_webNotificationClick = onClick;
    const QString shownTitle = title.isEmpty() ? tr("塔维克") : title;
    // The page's click handler outlives the balloon: 最近通知 may still open it.
    m_recent.addWebNotification(text.isEmpty() ? shownTitle : shownTitle + QStringLiteral("：") + text, onClick);
    showBalloon(shownTitle, text, int(qMin<qint64>(qint64(m_noticeStayTime) * 1000, INT_MAX)), [this, onClick] {
        if (onClick)
            onClick();
        emit bringToFrontRequested();
    });
}

void NoticeCenter::showBalloon(const QString &title, const QString &text, int msecs, std::function<void()> open)
{
    // Called without a tray icon too, because the desktop notice below takes its texts from
    // m_balloon afterwards. The fallback pop-up gets the original title and text instead.
    m_balloon.show(title, text, msecs);
    // Without a tray icon the desktop's notification server shows it; without a server
    // either, our own pop-up shows it: nothing the page shows is lost.
    if (!m_tray)
        showDesktopNotice(m_balloon.lastTitle(), m_balloon.lastText(), msecs,
                          [this, title, text, open = std::move(open)] { showFallbackPopup(title, text, open); });
}

void NoticeCenter::showDesktopNotice(const QString &title, const QString &text, int msecs,
                                     std::function<void()> undelivered)
{
    // Made at the first notice that needs it and connected just once; a second connection would
    // handle each click twice.
    if (!m_desktop) {
        m_desktop = new DesktopNotifier(this);
        connect(m_desktop, &DesktopNotifier::clicked, this, &NoticeCenter::handleSystemTraymessageClicked);
    }
    m_desktop->notify(title, text, msecs, std::move(undelivered));
}

// May run inside showBalloon when there is no session bus, or later when the server's error
// arrives. Without a manager no pop-up appears, but the callers have already entered the notice in
// m_recent.
void NoticeCenter::showFallbackPopup(const QString &title, const QString &text, std::function<void()> open)
{
    if (!m_manager)
        return;
    NotifyData data;
    data.kind = NoticeKind::Fallback;
    data.title = title;
    data.content = text;
    // The pop-up carries its own open action, so it does not depend on m_webNotificationClick or
    // m_lastNoticeMsg, which may belong to a newer notice by then.
    data.open = std::move(open);
    logNotice("pop-up", {{QStringLiteral("kind"), int(data.kind)},
                         {QStringLiteral("title"), data.title},
                         {QStringLiteral("content"), data.content}});
    m_manager->addNotice(data);
}
