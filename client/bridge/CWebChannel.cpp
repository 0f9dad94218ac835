#include "CWebChannel.h"

#include "WebSocketTransport.h"

#include <QWebSocket>
#include <QWebSocketServer>

CWebChannel::CWebChannel(QWebSocketServer *server) : QWebChannel(nullptr), m_server(server)
{
    connect(server, &QWebSocketServer::newConnection, this, &CWebChannel::handleNewConnection);
    connect(this, &CWebChannel::clientConnected, this, &QWebChannel::connectTo);
}

void CWebChannel::handleNewConnection()
{
    QWebSocket *socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    emit clientConnected(new WebSocketTransport(socket));
}
