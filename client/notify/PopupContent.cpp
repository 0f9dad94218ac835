/*
 * Turns a notice into the texts and buttons of a pop-up and carries the chosen button back to the
 * page. No state is kept here: each function works from its arguments alone, mainly from the
 * notice's kind. popupAnswers() and answerPage() branch on the same kinds, so a button offered in
 * the first needs a working case in the second, or pressing it returns false and the pop-up stays.
 */
#include "PopupContent.h"

#include "bridge/JsChannel.h"

#include <QCoreApplication>

namespace {
QString tr(const char *text) { return QCoreApplication::translate("NotifyWindow", text); }

bool isReminder(NoticeKind kind) { return kind == NoticeKind::TaskReminder || kind == NoticeKind::ScheduleReminder; }
} // namespace

PopupTexts popupTexts(const NotifyData &notice)
{
    PopupTexts texts;
    if (notice.kind == NoticeKind::ScheduleReminder) {
        // Only the part up to and including the first 」 is kept: title "「周会」10:00" with content
        // "开会" gives "「周会」提醒你 开会" when untranslated. Without that mark the notice's title is
        // dropped and the line starts at 提醒你.
        const int mark = notice.title.indexOf(QStringLiteral("」"));
        texts.title = (mark >= 0 ? notice.title.left(mark + 1) : QString()) + tr("提醒你 ") + notice.content;
        texts.detail = notice.endTime;
        // An empty start time stays empty, so that 后 never stands alone.
        texts.time = notice.startTime.isEmpty() ? QString() : notice.startTime + tr("后");
    } else if (notice.kind == NoticeKind::ScheduleInvitation) {
        // If either part is empty, simplified() below trims the joining space.
        texts.title = notice.title + QLatin1Char(' ') + notice.content;
        texts.detail = notice.endTime;
    } else {
        texts.title = notice.title;
        texts.detail = notice.content;
    }
    // The page's line breaks and tabs would push the rows apart: the detail has one line and
    // the title at most the two lines a pop-up splits it into.
    texts.detail = texts.detail.simplified();
    texts.title = texts.title.simplified();
    return texts;
}

QList<PopupAnswer> popupAnswers(NoticeKind kind)
{
    if (kind == NoticeKind::ScheduleInvitation)
        return {PopupAnswer::Acknowledge, PopupAnswer::Reject, PopupAnswer::Details};
    if (isReminder(kind) || kind == NoticeKind::Fallback)
        return {PopupAnswer::Details, PopupAnswer::Acknowledge};
    return {PopupAnswer::Details};
}

bool answerPage(JsChannel *jsChannel, const NotifyData &notice, PopupAnswer answer, const std::function<void()> &front)
{
    // An invitation's answer also opens it.
    auto answerInvitation = [&](void (JsChannel::*signal)(const QString &)) {
        // Checked before anything is sent, so false means that neither the page nor the window has
        // noticed the press.
        if (notice.kind != NoticeKind::ScheduleInvitation || !jsChannel)
            return false;
        // The signal comes in as a member pointer, so accepting and rejecting share one order: the
        // answer with busicId, then the window, then the opening with rawMsg.
        emit(jsChannel->*signal)(notice.busicId);
        if (front)
            front();
        emit jsChannel->showMsgNotificationInHtml(notice.rawMsg);
        return true;
    };
    switch (answer) {
    case PopupAnswer::Details:
        if (front)
            front();
        // A Fallback notice is opened by its own function and sends nothing over the bridge. True
        // is returned even without one, so the pop-up still closes.
        if (notice.kind == NoticeKind::Fallback) {
            if (notice.open)
                notice.open();
            return true;
        }
        if (jsChannel)
            emit jsChannel->showMsgNotificationInHtml(notice.rawMsg);
        return true;
    case PopupAnswer::Acknowledge:
        if (notice.kind == NoticeKind::Fallback)
            return true; // only closes
        // Kinds that are neither Fallback nor a reminder go this way; the lambda refuses all of
        // them but the invitation.
        if (!isReminder(notice.kind))
            return answerInvitation(&JsChannel::receiveScheduleInHtml);
        // A reminder is reported as read by notifyId, not busicId, and the window is not brought
        // forward.
        if (jsChannel)
            emit jsChannel->noticeReadInHtml(notice.notifyId);
        return true;
    case PopupAnswer::Reject:
        return answerInvitation(&JsChannel::rejectScheduleInHtml);
    }
    return false;
}
