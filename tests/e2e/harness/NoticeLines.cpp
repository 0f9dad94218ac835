/*
 * Picks the notice lines out of Tarvik's collected output with one pattern; other lines are
 * skipped, and a notice without a JSON part gets empty fields.
 */
#include "NoticeLines.h"

#include <QJsonDocument>
#include <QRegularExpression>

QList<NoticeLine> noticeLines(const TarvikProcess &tarvik)
{
    static const QRegularExpression line(QStringLiteral("^tarvik\\.notice: ([a-z -]+?)(?: (\\{.*\\}))?$"));
    QList<NoticeLine> lines;
    for (const QByteArray &raw : tarvik.output().split('\n')) {
        const auto match = line.match(QString::fromUtf8(raw.trimmed()));
        if (match.hasMatch())
            lines.append({match.captured(1), QJsonDocument::fromJson(match.captured(2).toUtf8()).object()});
    }
    return lines;
}
