/*
 * Writes one ASCII-only info line per call, skipping the JSON work when the category's info level
 * is off.
 */
#include "PermissionLog.h"

#include <QJsonDocument>

Q_LOGGING_CATEGORY(lcPermission, "tarvik.permission", QtWarningMsg)

void logPermission(const char *what, const QJsonObject &fields)
{
    if (!lcPermission().isInfoEnabled())
        return;
    const QString text = QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact));
    QByteArray ascii;
    ascii.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            ascii += char(c.unicode());
        else
            ascii += QByteArray("\\u") + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    }
    qCInfo(lcPermission, "%s %s", what, ascii.constData());
}
