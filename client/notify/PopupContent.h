#pragma once

#include "NotifyData.h"

#include <QString>

#include <functional>

class JsChannel;

// What a pop-up shows of a notice: the title line, the detail line below it and the start
// time beside the caption. The same whether a window or the desktop's notification server
// shows it.
struct PopupTexts
{
    QString title;
    QString detail;
    QString time;
};
PopupTexts popupTexts(const NotifyData &notice);

// The answers a pop-up offers; which of them a kind has is popupAnswers().
enum class PopupAnswer {
    Details, // 查看详情
    Acknowledge, // 知道啦, or 接受 on an invitation
    Reject, // 拒绝, invitations only
};
QList<PopupAnswer> popupAnswers(NoticeKind kind);

// Tells the page the answer to notice, bringing the main window forward (front) where the
// answer opens the notice. False when the answer does nothing, so the pop-up stays: an
// invitation's answer without a bridge object, or a kind without that answer.
bool answerPage(JsChannel *jsChannel, const NotifyData &notice, PopupAnswer answer, const std::function<void()> &front);
