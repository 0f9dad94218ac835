#include "HttpCacheClearing.h"

#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace {

// Long enough for a renderer to start and a large cache to go; the probe normally ends the
// wait within a few tens of milliseconds of the engine's switch.
const int kProbeConnectMs = 5000;
const int kClearingMs = 15000;

} // namespace

HttpCacheClearing::HttpCacheClearing(QWebEngineProfile *profile, QObject *parent) : QObject(parent), m_profile(profile)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (!m_cleared)
            clearCache(); // no probe: clear anyway and give the engine the whole limit
        else
            finish();
    });
    connect(&m_listener, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
            if (m_probeSocket || m_cleared) {
                socket->deleteLater();
                continue;
            }
            m_probeSocket = socket;
            connect(socket, &QTcpSocket::disconnected, this, &HttpCacheClearing::finish);
            clearCache();
        }
    });
}

HttpCacheClearing::~HttpCacheClearing() { delete m_probe; }

void HttpCacheClearing::start()
{
    if (m_running)
        return;
    m_running = true;
    m_cleared = false;
    if (!m_listener.listen(QHostAddress::LocalHost)) {
        clearCache();
        return;
    }
    // The probe never gets an answer to its opening handshake, so it stays connected until
    // the engine cuts it.
    const QByteArray html = "<html><body><script>new WebSocket('ws://127.0.0.1:"
                            + QByteArray::number(m_listener.serverPort()) + "/');</script></body></html>";
    m_probe = new QWebEnginePage(m_profile);
    m_probe->setHtml(QString::fromLatin1(html));
    m_deadline.start(kProbeConnectMs);
}

void HttpCacheClearing::clearCache()
{
    m_cleared = true;
    m_profile->clearHttpCache();
    m_deadline.start(kClearingMs);
}

void HttpCacheClearing::finish()
{
    if (!m_running || !m_cleared)
        return;
    m_running = false;
    m_deadline.stop();
    m_listener.close();
    if (m_probeSocket) {
        m_probeSocket->disconnect(this);
        m_probeSocket->deleteLater();
        m_probeSocket = nullptr; // a clearing started before the deferred delete needs a probe of its own
    }
    delete m_probe; // called from the socket or the timer, never from the page itself
    emit finished();
}
