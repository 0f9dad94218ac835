#pragma once

#include <QList>
#include <QPointer>
#include <QWebChannel>

class QWebSocket;
class QWebSocketServer;
class WebSocketTransport;

// The web channel on the local WebSocket server: every accepted connection gets a transport of
// its own, and all of them share the objects registered here.
class CWebChannel : public QWebChannel
{
    Q_OBJECT
public:
    explicit CWebChannel(QWebSocketServer *server);

    // Writes what the connected sockets still buffer; runs when the application quits.
    void flushClients();
    // The accepted sockets that are still alive.
    QList<QWebSocket *> liveSockets() const;

signals:
    void clientConnected(WebSocketTransport *client);

private slots:
    void handleNewConnection();

private:
    QWebSocketServer *m_server;
    QList<QPointer<QWebSocket>> m_sockets;
};
