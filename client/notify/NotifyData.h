#pragma once

#include <QString>

// One notice on its way to a pop-up. kind: 0 task reminder, 1 schedule reminder,
// 2 schedule invitation; any other value pops up without caption, negative ones are dropped.
struct NotifyData
{
    int kind = 0;
    QString title;
    QString content;
    QString busicId;
    QString startTime;
    QString endTime;
    QString rawMsg; // the notice text exactly as the page sent it
    QString notifyId;
};
