#include "CWebChannel.h"

#include "BridgeLog.h"
#include "WebSocketTransport.h"
#include "core/ServiceOrigins.h"

#include <QCoreApplication>
#include <QWebSocket>
#include <QWebSocketServer>

CWebChannel::CWebChannel(QWebSocketServer *server) : QWebChannel(nullptr), m_server(server)
{
    connect(server, &QWebSocketServer::newConnection, this, &CWebChannel::handleNewConnection);
    connect(this, &CWebChannel::clientConnected, this, &QWebChannel::connectTo);
    // The last messages before a quit (the page's logout) sit in the sockets' buffers when
    // the event loop ends; hand them to the system before the process goes.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &CWebChannel::flushClients);
}

void CWebChannel::flushClients()
{
    for (const QPointer<QWebSocket> &socket : qAsConst(m_sockets))
        if (socket)
            socket->flush();
}

QList<QWebSocket *> CWebChannel::liveSockets() const
{
    QList<QWebSocket *> sockets;
    for (const QPointer<QWebSocket> &socket : m_sockets)
        if (socket)
            sockets.append(socket);
    return sockets;
}

void CWebChannel::handleNewConnection()
{
    QWebSocket *socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    // Qt checks a frame's announced length before it reads the payload: a larger message
    // closes the connection without the client holding it in memory first.
    socket->setMaxAllowedIncomingFrameSize(MaxPageMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(MaxPageMessageBytes);
    m_sockets.removeAll(nullptr);
    m_sockets.append(socket);
    connect(socket, &QWebSocket::disconnected, this, [socket] {
        if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
            qCWarning(lcBridge, "Closed a page-bridge connection whose message was too large");
    });
    auto *transport = new WebSocketTransport(socket);
    // A peer that left before it was taken has had its disconnected signal already.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        transport->deleteLater();
        return;
    }
    emit clientConnected(transport);
}

void CWebChannel::closeUntrustedConnections()
{
    for (const QPointer<QWebSocket> &socket : qAsConst(m_sockets)) {
        if (socket && !ServiceOrigins::containsOriginHeader(socket->origin())) {
            qCWarning(lcBridge, "Closed a page-bridge connection of an origin no longer trusted");
            socket->abort();
        }
    }
}
