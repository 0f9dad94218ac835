#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWebEngineDownloadItem;

// A file the page started to download (a link with "download", an attachment response, a
// blob: or data: export, "save link / image" of the view's menu). QCefContext hands it out
// through downloadRequested(); the engine cancels it unless accept() is called within that
// signal. The engine's item belongs to the profile; this wrapper to whoever takes it.
class DownloadItem : public QObject
{
    Q_OBJECT
public:
    enum State { Requested, InProgress, Completed, Cancelled, Interrupted };
    enum class Cause {
        Unknown,
        BrokenOff, // the connection failed or ended before the whole file came
        Unreachable, // the server could not be reached
        Refused, // the server answered with an error, or with something else
        DiskFull,
        FileError, // the file could not be written
    };

    explicit DownloadItem(QWebEngineDownloadItem *item, QObject *parent = nullptr);
    ~DownloadItem() override;

    // The name the page or the server gave (the download attribute, Content-Disposition with
    // RFC 6266/5987 names decoded, else the last part of the URL), not yet made safe.
    QString suggestedFileName() const { return m_suggestedFileName; }
    QUrl url() const { return m_url; }
    QString mimeType() const { return m_mimeType; }
    // The page that started it (null without one), for telling one page's downloads from
    // another's; never dereferenced.
    const void *sourcePage() const { return m_sourcePage; }
    // The origins ("scheme://host:port", or "null") that may have started it: the page's, and
    // those of its frames that may have (see DownloadSources); empty without a page.
    QStringList initiators() const { return m_initiators; }

    // Saves as folder/fileName. Until complete the engine writes to fileName +
    // engineTemporarySuffix(), which it renames to fileName when done (replacing what is there).
    void accept(const QString &folder, const QString &fileName);
    static QString engineTemporarySuffix();
    bool isAccepted() const { return m_accepted; }
    void cancel();

    State state() const;
    qint64 receivedBytes() const;
    // -1 while unknown.
    qint64 totalBytes() const;
    // Why an interrupted download stopped.
    Cause cause() const;

    // The engine's automatic retry of this download after its transfer broke off (the engine
    // requests it again under the same id). It continues this download, into the same file,
    // unless this one has ended; false: it is not accepted, and the engine drops it.
    bool takeRetry(QWebEngineDownloadItem *retry);

signals:
    void progress(qint64 received, qint64 total);
    // Completed, cancelled or interrupted (the engine would keep an interrupted one to resume
    // it; it is reported at once). Emitted once.
    void finished();

private:
    void follow(QWebEngineDownloadItem *item);
    void end();
    void dropSuperseded();

    QPointer<QWebEngineDownloadItem> m_item;
    QList<QPointer<QWebEngineDownloadItem>> m_superseded; // by the engine's retries
    QString m_folder;
    QString m_fileName;
    QString m_suggestedFileName;
    QUrl m_url;
    QString m_mimeType;
    const void *m_sourcePage = nullptr;
    QStringList m_initiators;
    bool m_accepted = false;
    State m_lastState = Requested;
    bool m_ended = false; // finished() was emitted
};
