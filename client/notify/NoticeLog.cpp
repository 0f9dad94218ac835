/*
 * Writes notice events to one logging category, their fields as compact JSON in plain ASCII.
 */
#include "NoticeLog.h"

#include <QJsonDocument>

Q_LOGGING_CATEGORY(lcNotice, "tarvik.notice", QtWarningMsg)

namespace {

QByteArray asciiJson(const QJsonObject &fields)
{
    const QString text = QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact));
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            out += char(c.unicode());
        else
            out += QByteArray("\\u") + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    }
    return out;
}

} // namespace

void logNotice(const char *what, const QJsonObject &fields)
{
    if (!lcNotice().isInfoEnabled())
        return;
    if (fields.isEmpty())
        qCInfo(lcNotice, "%s", what);
    else
        qCInfo(lcNotice, "%s %s", what, asciiJson(fields).constData());
}
