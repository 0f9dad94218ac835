#pragma once

#include "QCefConfig.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class DownloadItem;
#include <functional>
#include <memory>

class QCefNotification;

class HttpCacheClearing;
class QCoreApplication;
class QWebEngineDownloadItem;
class QWebEngineProfile;

// The embedded browser of the process. Build exactly one, after the QApplication and
// before the first view; destroy it after the last view.
//
// Qt WebEngine needs Qt::AA_ShareOpenGLContexts set before the QApplication is created:
// main() must call QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts) first.
//
// The configuration is applied before the engine starts: switches become Chromium flags,
// the engine's storage and HTTP cache live in <cachePath>/engine/, and the debugging port
// opens only when TARVIK_REMOTE_DEBUGGING=1 (on 127.0.0.1).
class QCefContext : public QObject
{
    Q_OBJECT
public:
    // argc/argv are the arguments the application object left; Qt WebEngine reads them
    // from the application itself.
    QCefContext(QCoreApplication *app, int argc, char **argv, const QCefConfig *config);
    ~QCefContext() override;

    static QCefContext *instance();

    // A copy taken at construction; the caller's object may go away.
    const QCefConfig *cefConfig() const;

    // The persistent profile every view uses; owned by the context.
    QWebEngineProfile *engineProfile() const;

    // Runs in the background; httpCacheCleared() follows once the engine is through with it.
    // The engine cuts the connections of every page on the way (see HttpCacheClearing.h);
    // views load their pages again then. A call while one runs joins it.
    void clearHttpCache();
    bool isClearingHttpCache() const;
    void clearVisitedLinks();

    // Receives the web notifications of every page whose origin may show them; the presenter
    // owns each one. Without a presenter the engine drops them.
    using NotificationPresenter = std::function<void(std::unique_ptr<QCefNotification>)>;
    void setNotificationPresenter(NotificationPresenter presenter);

signals:
    void httpCacheCleared();
    // A page of any view started a download. A receiver that wants the file calls
    // item->accept() (directly connected) and takes the item; one nobody accepts is
    // cancelled and deleted after the signal. The engine's own retries of a download are
    // not requested again: the item handed out goes on with them.
    void downloadRequested(DownloadItem *item);

private:
    void handleDownloadRequested(QWebEngineDownloadItem *engineItem);

    QCefConfig m_config;
    QWebEngineProfile *m_profile = nullptr;
    HttpCacheClearing *m_cacheClearing = nullptr;
    // Every download handed out, by the engine's id.
    QHash<quint32, QPointer<DownloadItem>> m_downloads;
};
