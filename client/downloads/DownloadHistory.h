#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

// The downloads list as it is kept between runs: a JSON file in the client's data folder with
// the last downloads that ended, the newest last.
namespace DownloadHistory {

struct Entry
{
    QUrl url;
    QString folder;
    QString fileName;
    QString state; // "completed", "cancelled" or "failed"
    QString message;
    qint64 receivedBytes = 0;
    qint64 totalBytes = -1;
    QDateTime ended;
};

constexpr int kKept = 100;

// "~/.local/share/BREVANTA/Tarvik/downloads.json"
QString filePath();
// What the file holds; nothing when it is missing or unreadable.
QList<Entry> load();
// Keeps the last kKept of entries, owner-only. False when the file could not be written.
bool save(const QList<Entry> &entries);

} // namespace DownloadHistory
