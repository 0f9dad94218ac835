#include "DownloadManager.h"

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
        return DownloadManager::tr("网络连接中断，文件未完整接收");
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

} // namespace

DownloadManager::DownloadManager(QObject *parent)
    : QObject(parent), m_acceptance([](const QString &origin) { return ServiceOrigins::containsOriginHeader(origin); })
{
    // The user has agreed to quit by then (or an installer asked for it).
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &DownloadManager::cancelAll);
}

DownloadManager::~DownloadManager() { cancelAll(); }

QString DownloadManager::downloadFolder()
{
    const QString setting = appSettings() ? appSettings()->downloadPath : QString();
    if (!setting.trimmed().isEmpty())
        return QDir::cleanPath(QDir::fromNativeSeparators(setting));
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

void DownloadManager::take(DownloadItem *item)
{
    if (!item || item->isAccepted())
        return;
    const QString folder = downloadFolder();
    const QString plain = DownloadName::plainFileName(item->suggestedFileName());
    if (!m_acceptance.accepts(item->initiators(), item->sourcePage(), plain))
        return; // not accepted: the engine drops it, and nothing was written
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        addFailed(plain, folder, tr("无法创建下载文件夹 %1").arg(QDir::toNativeSeparators(folder)));
        return; // not accepted: the engine drops it
    }
    auto *download = new Download(this);
    download->m_item = item;
    download->m_folder = folder;
    // The engine's own file of the running download is the part file's name plus its suffix.
    const QString partSuffix = DownloadName::partSuffix();
    download->m_fileName
            = DownloadName::freeName(folder, plain, {partSuffix, partSuffix + DownloadItem::engineTemporarySuffix()});
    const QString partName = download->m_fileName + DownloadName::partSuffix();
    download->m_partPath = folder + QLatin1Char('/') + partName;
    download->m_sampleTime.start();
    item->setParent(download);
    connect(item, &DownloadItem::progress, download,
            [this, download](qint64 received, qint64 total) { updateProgress(download, received, total); });
    connect(item, &DownloadItem::finished, download, [this, download] { handleFinished(download); });
    item->accept(folder, partName);
    m_downloads.append(download);
    emit added(download);
}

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
    download->m_total = total > 0 ? total : -1;
    if (received < download->m_sampleBytes) {
        // The engine's retry after a transfer broke off starts again from nothing.
        download->m_sampleBytes = received;
        download->m_sampleTime.restart();
    }
    const qint64 elapsed = download->m_sampleTime.elapsed();
    if (elapsed >= kSpeedSampleMs) {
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
    const DownloadItem::State state = item ? item->state() : DownloadItem::Cancelled;
    if (state == DownloadItem::Cancelled) {
        end(download, Download::Cancelled, tr("已取消"));
        return;
    }
    if (state != DownloadItem::Completed) {
        const QString reason = causeText(item->cause());
        item->cancel(); // an interrupted item would wait to be resumed, holding its file
        end(download, Download::Failed, reason.isEmpty() ? tr("下载中断") : tr("下载中断：%1").arg(reason));
        return;
    }
    download->m_received = item->receivedBytes();
    download->m_total = download->m_received;
    // The name chosen at the start may have been taken since; QFile::rename never replaces.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (QFile::rename(download->m_partPath, download->filePath())) {
            download->m_partPath.clear();
            end(download, Download::Completed, QString());
            return;
        }
        if (!QFileInfo::exists(download->filePath()))
            break; // not a name clash
        download->m_fileName = DownloadName::freeName(download->m_folder, download->m_fileName);
    }
    end(download, Download::Failed, tr("无法保存为 %1").arg(download->m_fileName));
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

void DownloadManager::end(Download *download, Download::State state, const QString &message)
{
    download->m_state = state;
    download->m_message = message;
    download->m_speed = 0;
    if (!download->m_partPath.isEmpty()) {
        // The engine may remove its files itself, or not (an interrupted transfer keeps them to
        // resume, a quit may come first).
        QFile::remove(download->m_partPath);
        QFile::remove(download->m_partPath + DownloadItem::engineTemporarySuffix());
        download->m_partPath.clear();
    }
    emit changed(download);
    emit finished(download);
}
