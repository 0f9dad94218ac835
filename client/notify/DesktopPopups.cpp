/*
 * Turns page notices into desktop notifications and carries the chosen action back to the page. A
 * notice is posted at once unless one with the same notifyId is still waiting for its server id;
 * then it is parked in m_sending and posted as a replacement when the id arrives. Shown notices
 * are kept by server id in m_shown, where an invoked action finds its notice again.
 */
#include "DesktopPopups.h"

#include "DesktopNotifier.h"
#include "PopupContent.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("NotifyWindow", text); }

// Urgency hint values of the notification protocol.
constexpr uchar kNormal = 1;
constexpr uchar kCritical = 2;

// The key goes out with the action and comes back in onAction, which finds the answer by comparing
// keys, so they must differ from each other.
QString actionKey(PopupAnswer answer)
{
    switch (answer) {
    case PopupAnswer::Details:
        return QStringLiteral("details");
    case PopupAnswer::Acknowledge:
        return QStringLiteral("acknowledge");
    case PopupAnswer::Reject:
        return QStringLiteral("reject");
    }
    return QString();
}

QString actionLabel(PopupAnswer answer, NoticeKind kind)
{
    switch (answer) {
    case PopupAnswer::Details:
        return tr("查看详情");
    case PopupAnswer::Acknowledge:
        return kind == NoticeKind::ScheduleInvitation ? tr("接受") : tr("知道啦");
    case PopupAnswer::Reject:
        return tr("拒绝");
    }
    return QString();
}

} // namespace

DesktopPopups::DesktopPopups(QObject *parent) : QObject(parent), m_notifier(new DesktopNotifier(this))
{
    connect(m_notifier, &DesktopNotifier::actionInvoked, this, &DesktopPopups::onAction);
    connect(m_notifier, &DesktopNotifier::closed, this, [this](uint id) { m_shown.remove(id); });
}

// Versions A, B and C of one notifyId in quick succession: A is sent, B is parked, C overwrites B.
// When A gets id 7, C is posted with replacesId 7 and B is never sent.
void DesktopPopups::show(const NotifyData &notice, JsChannel *jsChannel, int stayMs)
{
    m_jsChannel = jsChannel;
    uint replacesId = 0;
    if (!notice.notifyId.isEmpty()) {
        const auto sending = m_sending.find(notice.notifyId);
        if (sending != m_sending.end()) {
            *sending = std::make_pair(notice, stayMs);
            return;
        }
        for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
            if (it->notifyId == notice.notifyId)
                replacesId = it.key();
        }
    }
    post(notice, stayMs, replacesId);
}

void DesktopPopups::post(const NotifyData &notice, int stayMs, uint replacesId)
{
    const PopupTexts texts = popupTexts(notice);
    const QString caption = noticeKindName(notice.kind);

    DesktopNotice out;
    out.summary = caption.isEmpty() ? texts.title
                                    : caption + (texts.time.isEmpty() ? QString() : QLatin1Char(' ') + texts.time);
    out.body = caption.isEmpty() ? texts.detail : texts.title + QLatin1Char('\n') + texts.detail;
    for (PopupAnswer answer : popupAnswers(notice.kind))
        out.actions << actionKey(answer) << actionLabel(answer, notice.kind);
    const QString desktopEntry = QGuiApplication::desktopFileName();
    out.icon = desktopEntry;
    out.hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    // The protocol wants the urgency as a single byte, hence the uchar constants rather than int.
    out.hints.insert(QStringLiteral("urgency"),
                     QVariant::fromValue(notice.kind == NoticeKind::ScheduleInvitation ? kCritical : kNormal));
    out.msecs = stayMs;
    out.replacesId = replacesId;
    // Marked before posting, because without a bus the callback below runs inside post. Marked
    // afterwards, the entry would never be taken out and show would park all later versions.
    if (!notice.notifyId.isEmpty())
        m_sending.insert(notice.notifyId, std::nullopt);
    m_notifier->post(out, [this, notice](uint id) {
        if (id != 0)
            m_shown.insert(id, notice);
        // Also done after a failure: id is 0 then, and the parked version goes out as a new
        // notice.
        const auto newer = m_sending.take(notice.notifyId);
        if (newer)
            post(newer->first, newer->second, id);
    });
}

void DesktopPopups::onAction(uint id, const QString &action)
{
    const auto it = m_shown.constFind(id);
    if (it == m_shown.cend())
        return;
    // A copy, so that the notice stays valid if m_shown changes while the answer is handled.
    const NotifyData notice = *it;
    for (PopupAnswer answer : popupAnswers(notice.kind)) {
        if (actionKey(answer) == action) {
            answerPage(m_jsChannel, notice, answer, m_bringToFront);
            return;
        }
    }
}
