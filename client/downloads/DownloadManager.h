#pragma once

#include "DownloadAcceptance.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class DownloadItem;

// One download of the list: where it goes and how far it got.
class Download : public QObject
{
    Q_OBJECT
public:
    // Removed: completed once, but the file is no longer there.
    enum State { Running, Completed, Cancelled, Failed, Removed };

    QString fileName() const { return m_fileName; }
    QString folder() const { return m_folder; }
    QString filePath() const { return m_folder + QLatin1Char('/') + m_fileName; }
    // Where it came from; empty for one that never started.
    QUrl url() const { return m_url; }
    State state() const { return m_state; }
    // What happened, for a download that did not complete.
    QString message() const { return m_message; }
    qint64 receivedBytes() const { return m_received; }
    // -1 while unknown.
    qint64 totalBytes() const { return m_total; }
    // Bytes per second over the last second or so; 0 when not running.
    qint64 speed() const { return m_state == Running ? m_speed : 0; }

private:
    friend class DownloadManager;
    explicit Download(QObject *parent) : QObject(parent) { }

    QPointer<DownloadItem> m_item;
    QUrl m_url;
    QDateTime m_ended;
    QString m_folder;
    QString m_fileName; // the final name; the file carries the part suffix until complete
    QString m_partPath;
    State m_state = Running;
    QString m_message;
    qint64 m_received = 0;
    qint64 m_total = -1;
    qint64 m_speed = 0;
    qint64 m_sampleBytes = 0;
    QElapsedTimer m_sampleTime;
};

// The downloads that pages start: each is saved into the download folder of the settings
// under the name the page gave, made plain and free; while it runs the file has the part
// suffix, and only a complete one takes its name. Nothing is ever opened by itself.
class DownloadManager : public QObject
{
    Q_OBJECT
public:
    explicit DownloadManager(QObject *parent = nullptr);
    // Cancels what still runs and removes its partial files.
    ~DownloadManager() override;

    // Accepts item into the download folder (directly from QCefContext::downloadRequested),
    // unless it comes from another origin than the service's and the user refuses it.
    void take(DownloadItem *item);
    // Asks whether a download of another origin may go ahead.
    void setAsker(DownloadAcceptance::Asker asker) { m_acceptance.setAsker(std::move(asker)); }
    QList<Download *> downloads() const { return m_downloads; }
    int runningCount() const;
    void cancel(Download *download);
    // Cancels every running download and removes its partial file.
    void cancelAll();

    // How a retry starts a download of an address (a view of the window asks its engine).
    using Starter = std::function<bool(const QUrl &url)>;
    void setStarter(Starter starter) { m_starter = std::move(starter); }
    // Downloads a failed or cancelled download's address again, into the same name when it is
    // free. False when it cannot be retried (no address, no starter).
    bool retry(Download *download);
    // Takes an ended download off the list (the file stays); a running one stays.
    void remove(Download *download);
    // Takes every ended download off the list.
    void clearEnded();
    // Sees again whether completed files are still there (the list reads "已删除" if not).
    void checkFiles();

    // downloadPath of the settings, else the user's download folder.
    static QString downloadFolder();

signals:
    void added(Download *download);
    // Taken off the list; the object goes right after.
    void removed(Download *download);
    void changed(Download *download);
    // Completed, cancelled or failed.
    void finished(Download *download);

private:
    Download *addFailed(const QString &name, const QString &folder, const QString &message);
    void updateProgress(Download *download, qint64 received, qint64 total);
    void handleFinished(Download *download);
    void end(Download *download, Download::State state, const QString &message);
    void follow(Download *download, DownloadItem *item, const QString &plainName);
    void loadHistory();
    void saveHistory() const;

    QList<Download *> m_downloads; // the oldest first
    DownloadAcceptance m_acceptance;
    Starter m_starter;
    QList<Download *> m_retrying; // asked again, waiting for the engine's item
};
