#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;
class QWebEnginePage;
class QWebEngineProfile;

// One clearing of a profile's HTTP cache, finished once the engine is through with it.
//
// Qt WebEngine 5.15 ends a cache clearing by replacing the profile's network context, and
// says nothing when it does: loads and WebSockets under way at that moment are cut, and a
// navigation in flight then never finishes. A hidden probe page holds a socket to a local
// listener on the old context before the clearing starts; that socket closing marks the
// replacement. A time limit ends the wait when the probe cannot tell.
class HttpCacheClearing : public QObject
{
    Q_OBJECT
public:
    HttpCacheClearing(QWebEngineProfile *profile, QObject *parent);
    ~HttpCacheClearing() override;

    void start();
    bool isRunning() const { return m_running; }

signals:
    void finished();

private:
    void clearCache();
    void finish();

    QWebEngineProfile *m_profile;
    QTcpServer m_listener;
    QPointer<QWebEnginePage> m_probe;
    QPointer<QTcpSocket> m_probeSocket;
    QTimer m_deadline;
    bool m_running = false;
    bool m_cleared = false;
};
