/*
 * Wraps an engine download so that callers can keep using it after the engine's item is gone.
 * Name, URL and type are copied at construction; progress and state are read live through a
 * QPointer, with fixed fallbacks once it is null. m_lastState carries the outcome past that point.
 */
#include "DownloadItem.h"

#include <QWebEngineDownloadItem>

DownloadItem::DownloadItem(QWebEngineDownloadItem *item, QObject *parent)
    : QObject(parent), m_item(item), m_suggestedFileName(item->suggestedFileName()), m_url(item->url()),
      m_mimeType(item->mimeType())
{
    connect(item, &QWebEngineDownloadItem::downloadProgress, this, &DownloadItem::progress);
    connect(item, &QWebEngineDownloadItem::finished, this, [this] {
        // Stored before the signal, because the engine's item may be deleted at any time
        // afterwards.
        m_lastState = state();
        emit finished();
    });
    connect(item, &QWebEngineDownloadItem::stateChanged, this, [this](QWebEngineDownloadItem::DownloadState state) {
        if (state == QWebEngineDownloadItem::DownloadInterrupted && !m_item->isFinished()) {
            m_lastState = Interrupted;
            emit finished();
        }
    });
}

QString DownloadItem::engineTemporarySuffix() { return QStringLiteral(".download"); }

DownloadItem::~DownloadItem() = default;

void DownloadItem::accept(const QString &folder, const QString &fileName)
{
    // Only the first call counts; a later one cannot redirect the download.
    if (!m_item || m_accepted)
        return;
    // Folder and name have to be set before accept(), as the engine takes no new target once the
    // download runs.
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

QString DownloadItem::interruptReason() const { return m_item ? m_item->interruptReasonString() : QString(); }

bool DownloadItem::isDiskFull() const
{
    return m_item && m_item->interruptReason() == QWebEngineDownloadItem::FileNoSpace;
}
