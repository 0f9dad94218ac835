#pragma once

#include <QJsonValue>
#include <QString>

// A notice text from the page, read member by member. Members of the wrong JSON type read
// as their empty value.
struct NoticeMessage
{
    QString title;
    QString content;
    QString format; // only the part after the first "#", when there is one
    int busicType = 0;
    QString busicId;
    QString startTime;
    QString endTime;
    QString notifyId;

    // False when text is not well-formed JSON (or JSON null), or repeats a key in an object;
    // msg is then untouched.
    // A document whose top level is not an object reads as an object without members.
    static bool parse(const QString &text, NoticeMessage *msg);
};
