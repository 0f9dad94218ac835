#pragma once

#include <QString>

// The kinds of pop-up. The values are the numbers that the manifest's notice policy gives as a
// rule's "targetType" (see NoticePolicy.h): a policy may name any other number, and such a
// notice pops up without caption, as the kind it is; negative ones are dropped.
enum class NoticeKind : int {
    TaskReminder = 0, // "任务提醒": the task icon, "知道啦"
    ScheduleReminder = 1, // "日程提醒": the start time beside the caption
    ScheduleInvitation = 2, // "日程邀请": "接受" and "拒绝"
    // What a page or the tray would have shown but nothing else could (no tray, no notification
    // server): no caption, the texts as plain text, "查看详情" or a click opens it as the
    // balloon's click would. Never given by a policy.
    Fallback = 1000,
};

// The caption of a kind (translated as NotifyWindow's texts); empty for the other numbers.
QString noticeKindName(NoticeKind kind);
