#include "WebChannelServer.h"

#include "BridgeLog.h"
#include "TarvikConfig.h"
#include "core/ServiceOrigins.h"
#include "os/LoopbackPeer.h"

#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

Q_LOGGING_CATEGORY(lcBridge, "tarvik.bridge")

namespace {

QWebSocketServer *g_server = nullptr;
const char PeerChecked[] = "tarvikPeerChecked";

void logRefusal(const char *reason) { qCWarning(lcBridge, "Refused a page-bridge connection: %s", reason); }

// The Origin header keeps out browser pages of other sites, but any local program can send
// any Origin: only sockets of this process and its engine processes get a handshake at all.
// Qt's server accepts on a QTcpServer of its own and reads the handshake only at a later
// event-loop turn, so each accepted socket is checked, and a stranger's closed, before
// anything is answered.
void refuseStrangersOnAccept(QWebSocketServer *server)
{
    QTcpServer *listener = server->findChild<QTcpServer *>(QString(), Qt::FindDirectChildrenOnly);
    if (!listener) {
        // Without a way to see the peers, no connection may pass.
        QObject::connect(server, &QWebSocketServer::originAuthenticationRequired, server,
                         [](QWebSocketCorsAuthenticator *authenticator) {
                             if (authenticator->allowed())
                                 logRefusal("peer not ours");
                             authenticator->setAllowed(false);
                         });
        return;
    }
    QObject::connect(listener, &QTcpServer::newConnection, server, [listener] {
        const auto sockets = listener->findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly);
        for (QTcpSocket *socket : sockets) {
            if (socket->property(PeerChecked).toBool())
                continue;
            socket->setProperty(PeerChecked, true);
            if (socket->state() != QAbstractSocket::ConnectedState)
                continue;
            if (!LoopbackPeer::isOwnProcessTree(socket->peerAddress(), socket->peerPort(), socket->localAddress(),
                                                socket->localPort())) {
                logRefusal("peer not ours");
                socket->abort();
            }
        }
    });
}

} // namespace

QWebSocketServer *createWebChannelServer(QObject *parent)
{
    auto *server = new QWebSocketServer(QStringLiteral("QWebChannel Server"), QWebSocketServer::NonSecureMode, parent);
    // A handshake without Origin reaches us with an empty origin; that is refused too.
    QObject::connect(server, &QWebSocketServer::originAuthenticationRequired, server,
                     [](QWebSocketCorsAuthenticator *authenticator) {
                         const QString origin = authenticator->origin();
                         const bool allowed = ServiceOrigins::containsOriginHeader(origin);
                         if (!allowed)
                             logRefusal(origin.isEmpty() ? "no origin" : "foreign origin");
                         authenticator->setAllowed(allowed);
                     });
    refuseStrangersOnAccept(server);
    return server;
}

bool listenOnWebChannelPort(QWebSocketServer *server, quint16 basePort)
{
    for (int i = 1; i <= 3; ++i) {
        const int port = basePort + 100 * i;
        if (port > 0xFFFF)
            break;
        if (server->listen(QHostAddress::LocalHost, quint16(port)))
            return true;
    }
    return false;
}

void startWebChannelServer()
{
    // One attempt per process: when no port is free the client runs without a page bridge.
    if (g_server)
        return;
    g_server = createWebChannelServer();
    // The same text the embedded browser gets as its remote-debugging port.
    const quint16 base = QStringLiteral(TARVIK_BASE_PORT_TEXT).toUShort();
    listenOnWebChannelPort(g_server, base);
}

QWebSocketServer *webChannelServer() { return g_server; }
