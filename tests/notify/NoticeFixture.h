#pragma once

#include "notify/NotifyData.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// Small builders for notice texts and policies written as JSON literals.
inline QJsonObject jsonObject(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

inline QString jsonString(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A notice of the given business type and format with title and content.
inline QString notice(const QString &title, const QString &content, int busicType = 0,
                      const QString &format = QString())
{
    QJsonObject extras {{QStringLiteral("busicType"), busicType}};
    QJsonObject top {
            {QStringLiteral("title"), title}, {QStringLiteral("content"), content}, {QStringLiteral("extras"), extras}};
    if (!format.isNull())
        top.insert(QStringLiteral("format"), format);
    return jsonString(top);
}

// A notice for the pop-up manager, of the kind with that number; ids and raw text are derived
// from the title.
inline NotifyData popupNotice(int kind, const QString &title, const QString &content,
                              const QString &startTime = QString(), const QString &endTime = QString())
{
    NotifyData data;
    data.kind = NoticeKind(kind);
    data.title = title;
    data.content = content;
    data.startTime = startTime;
    data.endTime = endTime;
    data.busicId = QStringLiteral("busic-") + title;
    data.notifyId = QStringLiteral("notify-") + title;
    data.rawMsg = QStringLiteral("raw-") + title;
    return data;
}
