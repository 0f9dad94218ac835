/*
 * Maps a pop-up's kind to the translated caption that NotifyWindow shows and puts into its
 * accessible name.
 */
#include "NoticeKind.h"

#include <QCoreApplication>

QString noticeKindName(NoticeKind kind)
{
    switch (kind) {
    case NoticeKind::TaskReminder:
        return QCoreApplication::translate("NotifyWindow", "任务提醒");
    case NoticeKind::ScheduleReminder:
        return QCoreApplication::translate("NotifyWindow", "日程提醒");
    case NoticeKind::ScheduleInvitation:
        return QCoreApplication::translate("NotifyWindow", "日程邀请");
    case NoticeKind::Fallback:
        break;
    }
    // Kinds outside the enum, such as a policy's 7, match no case and end here too.
    return QString();
}
