/*
 * Turns a notice's JSON text into a NoticeMessage, filling a local one first so that the caller's
 * object changes only on success.
 */
#include "NoticeMessage.h"

#include "bridge/PageJson.h"

#include <QJsonDocument>
#include <QJsonObject>

bool NoticeMessage::parse(const QString &text, NoticeMessage *msg)
{
    const QJsonDocument doc = PageJson::parse(text.toUtf8());
    if (doc.isNull())
        return false;

    const QJsonObject top = doc.object();
    const QJsonValue extrasValue = top.value(QLatin1String("extras"));
    // Without an "extras" object the lookups below find nothing, and parse still succeeds.
    const QJsonObject extras = extrasValue.isObject() ? extrasValue.toObject() : QJsonObject();

    NoticeMessage m;
    m.title = jsonText(top.value(QLatin1String("title")));
    m.content = jsonText(top.value(QLatin1String("content")));
    m.format = jsonText(top.value(QLatin1String("format")));
    // Cuts at the first "#" only: "a#b#c" gives "b#c", "a#" gives an empty format.
    const int hash = m.format.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        m.format = m.format.mid(hash + 1);
    m.busicType = jsonWholeNumber(extras.value(QLatin1String("busicType")));
    m.busicId = jsonText(extras.value(QLatin1String("busicId")));
    m.startTime = jsonText(extras.value(QLatin1String("startTime")));
    m.endTime = jsonText(extras.value(QLatin1String("endTime")));
    m.notifyId = jsonText(extras.value(QLatin1String("notifyId")));
    *msg = m;
    return true;
}
