/*
 * Turns the downloads list into an indented JSON array on disk and back again. load() and save()
 * share one path and the same key names, so a key renamed in one must be renamed in the other.
 * Both cut the list to its last kKept entries, which relies on callers passing the newest last.
 * Nothing is cached between calls: load() reads the whole file and save() replaces it whole.
 */
#include "DownloadHistory.h"

#include "os/PrivateFolder.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace DownloadHistory {

QString filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/downloads.json");
}

QList<Entry> load()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Entry> entries;
    // Text that does not parse gives a null document, whose array() is empty, so a damaged file
    // reads as an empty list.
    const QJsonArray array = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        Entry entry;
        entry.url = QUrl(object.value(QLatin1String("url")).toString());
        entry.folder = object.value(QLatin1String("folder")).toString();
        entry.fileName = object.value(QLatin1String("fileName")).toString();
        entry.state = object.value(QLatin1String("state")).toString();
        entry.message = object.value(QLatin1String("message")).toString();
        entry.receivedBytes = qint64(object.value(QLatin1String("receivedBytes")).toDouble());
        // JSON numbers are doubles, exact for whole numbers up to 2^53. A missing total reads as
        // -1, the value for an unknown size, not as 0.
        entry.totalBytes = qint64(object.value(QLatin1String("totalBytes")).toDouble(-1));
        entry.ended = QDateTime::fromString(object.value(QLatin1String("ended")).toString(), Qt::ISODate);
        // A name with a folder in it is not one this client wrote.
        if (entry.fileName.isEmpty() || entry.fileName.contains(QLatin1Char('/')) || entry.folder.isEmpty())
            continue;
        entries.append(entry);
    }
    // Drops from the front: of 130 entries mid(30) keeps the last 100, and of 40 mid(0) keeps them
    // all.
    return entries.mid(qMax(0, entries.size() - kKept));
}

bool save(const QList<Entry> &entries)
{
    QJsonArray array;
    for (const Entry &entry : entries.mid(qMax(0, entries.size() - kKept)))
        array.append(QJsonObject {{QStringLiteral("url"), entry.url.toString()},
                                  {QStringLiteral("folder"), entry.folder},
                                  {QStringLiteral("fileName"), entry.fileName},
                                  {QStringLiteral("state"), entry.state},
                                  {QStringLiteral("message"), entry.message},
                                  {QStringLiteral("receivedBytes"), double(entry.receivedBytes)},
                                  {QStringLiteral("totalBytes"), double(entry.totalBytes)},
                                  {QStringLiteral("ended"), entry.ended.toString(Qt::ISODate)}});
    const QString path = filePath();
    // The folder must exist before the open, because QSaveFile creates its temporary file beside
    // the target.
    if (!PrivateFolder::make(QFileInfo(path).absolutePath(), 1))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(array).toJson(QJsonDocument::Indented));
    // The old list stays in place until this rename; an earlier failed write also makes commit()
    // return false, so write() needs no check of its own.
    if (!file.commit())
        return false;
    // Which files the user fetched and from where is nobody else's business (the folder is
    // owner-only already).
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace DownloadHistory
