#pragma once

#include "notify/NotifyData.h"
#include "update/VersionManifest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

// Small builders for notice texts, and for policies written as JSON literals.
inline QJsonObject jsonObject(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// The policy of a version manifest whose "forceNotice" is this text; empty when the text is not
// an object with "status" 1.
inline std::optional<NoticePolicy> readPolicy(const QByteArray &forceNotice)
{
    const std::optional<VersionManifest> manifest
            = VersionManifest::read(R"({"global":{"forceNotice":)" + forceNotice + "}}", QStringLiteral("linux"));
    return manifest ? manifest->noticePolicy : std::nullopt;
}

// The same for a literal that is such an object.
inline NoticePolicy policy(const char *forceNotice) { return readPolicy(forceNotice).value(); }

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
