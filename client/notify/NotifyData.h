#pragma once

#include "NoticeKind.h"

#include <QString>

#include <functional>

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
    // For a Fallback pop-up: what opening it does (a web notification's click, a notice shown
    // in the page).
    std::function<void()> open;
};
