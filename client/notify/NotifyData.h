#pragma once

#include "NoticeKind.h"

#include <QString>

// One notice on its way to a pop-up. A kind other than those of NoticeKind pops up without
// caption; negative ones are dropped.
struct NotifyData
{
    NoticeKind kind = NoticeKind::TaskReminder;
    QString title;
    QString content;
    QString busicId;
    QString startTime;
    QString endTime;
    QString rawMsg; // the notice text exactly as the page sent it
    QString notifyId;
};
