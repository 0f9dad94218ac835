/*
 * Follows downloads from the engine's offer to their end and keeps the list that outlives the run.
 * take() either attaches an offered item to a download waiting for a retry or starts a new entry;
 * follow() then wires the item's signals and accepts it into a part file. Progress updates feed
 * the speed, and a finished transfer is renamed to its final name. Endings go through end(), which
 * cleans up the part file, emits the signals and saves the history. The Running state is the guard
 * throughout: late signals for a download that has ended are ignored.
 */
#include "DownloadManager.h"

#include "DownloadHistory.h"
#include "DownloadName.h"
#include "core/AppSettings.h"
#include "core/ServiceOrigins.h"
#include "qcefview/DownloadItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const qint64 kSpeedSampleMs = 1000;

// Ours rather than the engine's English; empty when not known.
QString causeText(DownloadItem::Cause cause)
{
    switch (cause) {
    case DownloadItem::Cause::BrokenOff:
        return DownloadManager::tr("网络连接中断");
    case DownloadItem::Cause::Unreachable:
        return DownloadManager::tr("无法连接到服务器");
    case DownloadItem::Cause::Refused:
        return DownloadManager::tr("服务器未能提供该文件");
    case DownloadItem::Cause::DiskFull:
        return DownloadManager::tr("磁盘空间已满");
    case DownloadItem::Cause::FileError:
        return DownloadManager::tr("无法写入文件");
    case DownloadItem::Cause::Unknown:
        break;
    }
    return QString();
}

// An unknown cause arrives as an empty string and gives the bare "失败"; a known one is appended, as
// in "失败 - 磁盘空间已满".
QString failedText(const QString &reason)
{
    return reason.isEmpty() ? DownloadManager::tr("失败") : DownloadManager::tr("失败 - %1").arg(reason);
}

// Removed is written as "completed", since whether the file is still there is worked out afresh by
// checkFiles() after loading. Running never gets here from saveHistory(), which skips such
// downloads.
const char *stateName(Download::State state)
{
    switch (state) {
    case Download::Completed:
    case Download::Removed:
        return "completed";
    case Download::Cancelled:
        return "cancelled";
    case Download::Failed:
    case Download::Running:
        break;
    }
    return "failed";
}

} // namespace

DownloadManager::DownloadManager(QObject *parent)
    : QObject(parent), m_acceptance([](const QString &origin) { return ServiceOrigins::containsOriginHeader(origin); })
{
    // The user has agreed to quit by then (or an installer asked for it).
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &DownloadManager::cancelAll);
    loadHistory();
}

// Rebuilds the list in file order. A state text other than "completed" or "cancelled" is taken as
// failed, so an unfamiliar value still gives an entry that can be retried if it has an address.
void DownloadManager::loadHistory()
{
    for (const DownloadHistory::Entry &entry : DownloadHistory::load()) {
        auto *download = new Download(this);
        download->m_url = entry.url;
        download->m_folder = entry.folder;
        download->m_fileName = entry.fileName;
        download->m_message = entry.message;
        download->m_received = entry.receivedBytes;
        download->m_total = entry.totalBytes;
        download->m_ended = entry.ended;
        if (entry.state == QLatin1String("completed"))
            download->m_state = Download::Completed;
        else if (entry.state == QLatin1String("cancelled"))
            download->m_state = Download::Cancelled;
        else
            download->m_state = Download::Failed;
        m_downloads.append(download);
    }
    checkFiles();
}

void DownloadManager::saveHistory() const
{
    QList<DownloadHistory::Entry> entries;
    for (const Download *download : m_downloads) {
        // A running download has no outcome to store yet; it is written once end() has given it
        // one. Skipping it here also keeps it from using up one of the kept places.
        if (download->m_state == Download::Running)
            continue;
        entries.append({download->m_url, download->m_folder, download->m_fileName, stateName(download->m_state),
                        download->m_message, download->m_received, download->m_total, download->m_ended});
    }
    if (!DownloadHistory::save(entries))
        qWarning("the downloads list could not be kept in %s", qPrintable(DownloadHistory::filePath()));
}

// Moves entries between Completed and Removed in both directions, so a file that is put back makes
// its entry Completed again. Only entries whose state really flips are announced.
void DownloadManager::checkFiles()
{
    for (Download *download : qAsConst(m_downloads)) {
        const bool there = QFileInfo::exists(download->filePath());
        if (download->m_state == Download::Completed && !there)
            download->m_state = Download::Removed;
        else if (download->m_state == Download::Removed && there)
            download->m_state = Download::Completed;
        else
            continue;
        emit changed(download);
    }
}

bool DownloadManager::retry(Download *download)
{
    if (!download || !m_starter || download->m_url.isEmpty() || m_retrying.contains(download)
        || (download->m_state != Download::Failed && download->m_state != Download::Cancelled))
        return false;
    // Registered before the starter runs, because take() recognises the new item by finding its
    // address in this list, and the offer may come before the starter returns. The download keeps
    // its old state until then; the contains() check above stops a second request meanwhile.
    m_retrying.append(download);
    if (m_starter(download->m_url))
        return true;
    m_retrying.removeAll(download);
    return false;
}

void DownloadManager::remove(Download *download)
{
    if (!download || download->m_state == Download::Running || !m_downloads.contains(download))
        return;
    m_downloads.removeAll(download);
    // A pending retry must be forgotten too, or take() would later follow a deleted download. The
    // object is deleted only after removed() so that directly connected receivers can still use
    // the pointer.
    m_retrying.removeAll(download);
    emit removed(download);
    delete download;
    saveHistory();
}

void DownloadManager::clearEnded()
{
    // Walks a copy, since the loop takes entries out of m_downloads. The history is saved once at
    // the end instead of once per entry.
    const QList<Download *> all = m_downloads;
    for (Download *download : all) {
        if (download->m_state == Download::Running)
            continue;
        m_downloads.removeAll(download);
        m_retrying.removeAll(download);
        emit removed(download);
        delete download;
    }
    saveHistory();
}

// Runs while the child downloads still exist, as QObject deletes them only after this body.
// Downloads already ended by aboutToQuit are passed over by cancel().
DownloadManager::~DownloadManager() { cancelAll(); }

QString DownloadManager::downloadFolder()
{
    const QString setting = appSettings() ? appSettings()->downloadPath : QString();
    // A setting of nothing but spaces counts as unset. cleanPath() also drops a trailing slash, so
    // "/data/dl/" becomes "/data/dl" and a name can be joined with a single "/".
    if (!setting.trimmed().isEmpty())
        return QDir::cleanPath(QDir::fromNativeSeparators(setting));
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

void DownloadManager::take(DownloadItem *item)
{
    if (!item || item->isAccepted())
        return;
    // A retry goes where the download it repeats went, under the same name when it is free.
    for (Download *again : qAsConst(m_retrying)) {
        if (again->m_url != item->url())
            continue;
        // Changing the list inside its own loop works only because every path from here leaves the
        // loop. If the old folder cannot be made, the item carries on below as a new download.
        m_retrying.removeAll(again);
        if (!QDir().mkpath(again->m_folder))
            break;
        follow(again, item, again->m_fileName);
        again->m_message.clear();
        again->m_received = 0;
        again->m_total = -1;
        emit changed(again);
        saveHistory();
        return;
    }
    const QString folder = downloadFolder();
    const QString plain = DownloadName::plainFileName(item->suggestedFileName());
    // Asked before the folder is created, so a refusal leaves no trace on disk or in the list.
    if (!m_acceptance.accepts(item->initiators(), item->sourcePage(), plain))
        return; // not accepted: the engine drops it, and nothing was written
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        addFailed(plain, folder, failedText(tr("无法创建下载文件夹 %1").arg(QDir::toNativeSeparators(folder))));
        return; // not accepted: the engine drops it
    }
    auto *download = new Download(this);
    download->m_folder = folder;
    follow(download, item, plain);
    m_downloads.append(download);
    emit added(download);
}

// The caller must have set m_folder, from which the free name and the part path are built. The
// state and the connections come before accept(), because progress and finish are ignored unless
// the download is Running and an early signal would otherwise be lost.
void DownloadManager::follow(Download *download, DownloadItem *item, const QString &plainName)
{
    if (download->m_item)
        download->m_item->deleteLater(); // the ended try of a retried download
    download->m_item = item;
    download->m_url = item->url();
    download->m_state = Download::Running;
    // The engine's own file of the running download is the part file's name plus its suffix.
    const QString partSuffix = DownloadName::partSuffix();
    download->m_fileName = DownloadName::freeName(download->m_folder, plainName,
                                                  {partSuffix, partSuffix + DownloadItem::engineTemporarySuffix()});
    const QString partName = download->m_fileName + DownloadName::partSuffix();
    download->m_partPath = download->m_folder + QLatin1Char('/') + partName;
    download->m_sampleBytes = 0;
    download->m_sampleTime.start();
    // The item now belongs to the download and is deleted along with it.
    item->setParent(download);
    connect(item, &DownloadItem::progress, download,
            [this, download](qint64 received, qint64 total) { updateProgress(download, received, total); });
    connect(item, &DownloadItem::finished, download, [this, download] { handleFinished(download); });
    item->accept(download->m_folder, partName);
}

// Records a download that never started, so that the user sees why. It has no address, so retry()
// refuses it, and no part path, so end() has no file to delete. added() goes out first, so
// receivers know the entry before changed() and finished() mention it.
Download *DownloadManager::addFailed(const QString &name, const QString &folder, const QString &message)
{
    auto *download = new Download(this);
    download->m_folder = folder;
    download->m_fileName = name;
    m_downloads.append(download);
    emit added(download);
    end(download, Download::Failed, message);
    return download;
}

int DownloadManager::runningCount() const
{
    int count = 0;
    for (const Download *download : m_downloads)
        if (download->m_state == Download::Running)
            ++count;
    return count;
}

void DownloadManager::updateProgress(Download *download, qint64 received, qint64 total)
{
    if (download->m_state != Download::Running)
        return;
    download->m_received = received;
    // Zero or less means the size is not known and is stored as -1.
    download->m_total = total > 0 ? total : -1;
    if (received < download->m_sampleBytes) {
        // The engine's retry after a transfer broke off starts again from nothing.
        download->m_sampleBytes = received;
        download->m_sampleTime.restart();
    }
    const qint64 elapsed = download->m_sampleTime.elapsed();
    if (elapsed >= kSpeedSampleMs) {
        // Bytes per second over the last sample: 3,000,000 new bytes in 1,500 ms give 2,000,000.
        // The threshold above keeps elapsed from being zero.
        download->m_speed = (received - download->m_sampleBytes) * 1000 / elapsed;
        download->m_sampleBytes = received;
        download->m_sampleTime.restart();
    }
    emit changed(download);
}

void DownloadManager::handleFinished(Download *download)
{
    if (download->m_state != Download::Running)
        return;
    DownloadItem *item = download->m_item;
    // An item that is already gone counts as cancelled.
    const DownloadItem::State state = item ? item->state() : DownloadItem::Cancelled;
    if (state == DownloadItem::Cancelled) {
        end(download, Download::Cancelled, tr("已取消"));
        return;
    }
    if (state != DownloadItem::Completed) {
        const QString reason = causeText(item->cause());
        item->cancel(); // an interrupted item would wait to be resumed, holding its file
        end(download, Download::Failed, failedText(reason));
        return;
    }
    download->m_received = item->receivedBytes();
    download->m_total = download->m_received;
    // The name chosen at the start may have been taken since; QFile::rename never replaces.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (QFile::rename(download->m_partPath, download->filePath())) {
            // Cleared so that end() does not go on to delete part files for a download that
            // succeeded.
            download->m_partPath.clear();
            end(download, Download::Completed, QString());
            return;
        }
        if (!QFileInfo::exists(download->filePath()))
            break; // not a name clash
        // Another file took the name, so a new free one is picked and the rename tried again, at
        // most 100 times in all. When the loop gives up, end() deletes the part file.
        download->m_fileName = DownloadName::freeName(download->m_folder, download->m_fileName);
    }
    end(download, Download::Failed, failedText(tr("无法保存为 %1").arg(download->m_fileName)));
}

void DownloadManager::cancel(Download *download)
{
    if (!download || download->m_state != Download::Running)
        return;
    if (DownloadItem *item = download->m_item)
        item->cancel();
    end(download, Download::Cancelled, tr("已取消"));
}

void DownloadManager::cancelAll()
{
    for (Download *download : m_downloads)
        cancel(download);
}

// The state is set before any signal, so a receiver that calls cancel() finds the download no
// longer Running and changes nothing. The history is saved last, with the final state and message.
void DownloadManager::end(Download *download, Download::State state, const QString &message)
{
    download->m_state = state;
    download->m_message = message;
    download->m_speed = 0;
    download->m_ended = QDateTime::currentDateTimeUtc();
    if (!download->m_partPath.isEmpty()) {
        // The engine may remove its files itself, or not (an interrupted transfer keeps them to
        // resume, a quit may come first).
        QFile::remove(download->m_partPath);
        QFile::remove(download->m_partPath + DownloadItem::engineTemporarySuffix());
        download->m_partPath.clear();
    }
    emit changed(download);
    emit finished(download);
    saveHistory();
}
