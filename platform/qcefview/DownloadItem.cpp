#include "DownloadItem.h"

#include "ViewPage.h"

#include <QLoggingCategory>
#include <QWebEngineDownloadItem>

// "tarvik.download": the engine's downloads by its id, with its retries; only warnings unless
// turned on (QT_LOGGING_RULES="tarvik.download.info=true").
Q_LOGGING_CATEGORY(lcDownload, "tarvik.download", QtWarningMsg)

DownloadItem::DownloadItem(QWebEngineDownloadItem *item, QObject *parent)
    : QObject(parent), m_suggestedFileName(item->suggestedFileName()), m_url(item->url()), m_mimeType(item->mimeType())
{
    if (auto *page = qobject_cast<ViewPage *>(item->page())) {
        m_sourcePage = page;
        m_initiators = page->downloadInitiators(m_url);
    }
    qCInfo(lcDownload, "download %u requested", item->id());
    follow(item);
}

void DownloadItem::follow(QWebEngineDownloadItem *item)
{
    if (m_item) {
        disconnect(m_item, nullptr, this, nullptr);
        m_superseded.append(m_item);
    }
    m_item = item;
    connect(item, &QWebEngineDownloadItem::downloadProgress, this, &DownloadItem::progress);
    connect(item, &QWebEngineDownloadItem::finished, this, [this] {
        m_lastState = state();
        // An interrupted one was reported already; its cancel() ends it here, perhaps inside
        // the receiver's handling of that report.
        if (m_ended)
            return;
        qCInfo(lcDownload, "download %u finished in state %d", m_item->id(), int(m_lastState));
        end();
    });
    connect(item, &QWebEngineDownloadItem::stateChanged, this, [this](QWebEngineDownloadItem::DownloadState state) {
        if (state == QWebEngineDownloadItem::DownloadInterrupted && !m_item->isFinished()) {
            m_lastState = Interrupted;
            qCInfo(lcDownload, "download %u interrupted (%d)", m_item->id(), int(m_item->interruptReason()));
            end();
        }
    });
}

void DownloadItem::end()
{
    m_ended = true;
    // After the report: deleting them cancels the download, which the receiver reads yet.
    const QPointer<DownloadItem> alive(this);
    emit finished();
    if (alive)
        dropSuperseded();
}

void DownloadItem::dropSuperseded()
{
    // The engine never tells the items a retry took over from that the download ended. One
    // that is not finished cancels the download by its id when deleted, and when the profile
    // deletes it at the end it would reach into the profile going away: they go now.
    for (const QPointer<QWebEngineDownloadItem> &item : qAsConst(m_superseded))
        delete item.data();
    m_superseded.clear();
}

bool DownloadItem::takeRetry(QWebEngineDownloadItem *retry)
{
    const bool taken = m_accepted && !m_ended && m_item;
    qCInfo(lcDownload, "download %u retried by the engine: %s", retry->id(), taken ? "continued" : "dropped");
    if (!taken)
        return false;
    // The earlier item of the engine hears nothing more of this download.
    follow(retry);
    retry->setDownloadDirectory(m_folder);
    retry->setDownloadFileName(m_fileName);
    retry->accept();
    emit progress(0, retry->totalBytes());
    return true;
}

QString DownloadItem::engineTemporarySuffix() { return QStringLiteral(".download"); }

DownloadItem::~DownloadItem() { dropSuperseded(); }

void DownloadItem::accept(const QString &folder, const QString &fileName)
{
    if (!m_item || m_accepted)
        return;
    m_folder = folder;
    m_fileName = fileName;
    m_item->setDownloadDirectory(folder);
    m_item->setDownloadFileName(fileName);
    m_item->accept();
    m_accepted = true;
}

void DownloadItem::cancel()
{
    if (m_item)
        m_item->cancel();
}

DownloadItem::State DownloadItem::state() const
{
    // Only a completed download keeps its result; one that was still running or interrupted now
    // reads as Cancelled.
    if (!m_item) // the profile went away with the engine
        return m_lastState == Completed ? Completed : Cancelled;
    switch (m_item->state()) {
    case QWebEngineDownloadItem::DownloadRequested:
        return Requested;
    case QWebEngineDownloadItem::DownloadInProgress:
        return InProgress;
    case QWebEngineDownloadItem::DownloadCompleted:
        return Completed;
    case QWebEngineDownloadItem::DownloadCancelled:
        return Cancelled;
    case QWebEngineDownloadItem::DownloadInterrupted:
        return Interrupted;
    }
    return Interrupted;
}

qint64 DownloadItem::receivedBytes() const { return m_item ? m_item->receivedBytes() : 0; }

// Without the item the size counts as unknown, not as zero.
qint64 DownloadItem::totalBytes() const { return m_item ? m_item->totalBytes() : -1; }

DownloadItem::Cause DownloadItem::cause() const
{
    if (!m_item)
        return Cause::Unknown;
    // Chromium's reason when the server sent less than it announced; Qt names it not.
    const int contentLengthMismatch = 38;
    const int reason = m_item->interruptReason();
    if (reason == contentLengthMismatch)
        return Cause::BrokenOff;
    switch (reason) {
    case QWebEngineDownloadItem::NetworkFailed:
    case QWebEngineDownloadItem::NetworkTimeout:
    case QWebEngineDownloadItem::NetworkDisconnected:
        return Cause::BrokenOff;
    case QWebEngineDownloadItem::NetworkServerDown:
    case QWebEngineDownloadItem::ServerUnreachable:
        return Cause::Unreachable;
    case QWebEngineDownloadItem::NetworkInvalidRequest:
    case QWebEngineDownloadItem::ServerFailed:
    case QWebEngineDownloadItem::ServerBadContent:
    case QWebEngineDownloadItem::ServerUnauthorized:
    case QWebEngineDownloadItem::ServerCertProblem:
    case QWebEngineDownloadItem::ServerForbidden:
        return Cause::Refused;
    case QWebEngineDownloadItem::FileNoSpace:
        return Cause::DiskFull;
    case QWebEngineDownloadItem::FileFailed:
    case QWebEngineDownloadItem::FileAccessDenied:
    case QWebEngineDownloadItem::FileNameTooLong:
    case QWebEngineDownloadItem::FileTooLarge:
    case QWebEngineDownloadItem::FileTransientError:
    case QWebEngineDownloadItem::FileTooShort:
    case QWebEngineDownloadItem::FileHashMismatch:
        return Cause::FileError;
    default:
        return Cause::Unknown;
    }
}
