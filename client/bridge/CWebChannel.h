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
    // The largest message a page may send; a larger one closes its connection. What the page
    // sends in use (a notice, a saved login) is a few KiB.
    static constexpr qint64 MaxPageMessageBytes = 4 * 1024 * 1024;

    explicit CWebChannel(QWebSocketServer *server);

    // Writes what the connected sockets still buffer; runs when the application quits.
    void flushClients();
    // Closes the connections whose origin is no longer one of the service's origins (the main
    // page moved); pages of the service keep theirs.
    void closeUntrustedConnections();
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
