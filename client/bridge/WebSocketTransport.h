#pragma once

#include <QPointer>
#include <QWebChannelAbstractTransport>

class QWebSocket;

// Carries web-channel messages over one WebSocket, one compact JSON object per text
// message. The socket is the transport's parent; the transport deletes itself once the
// peer disconnects and takes the socket with it.
class WebSocketTransport : public QWebChannelAbstractTransport
{
    Q_OBJECT
public:
    // Unsent data beyond which the peer counts as not reading and the connection is closed.
    static constexpr qint64 MaxUnsentBytes = 16 * 1024 * 1024;

    explicit WebSocketTransport(QWebSocket *socket);
    ~WebSocketTransport() override;

    void sendMessage(const QJsonObject &message) override;

public slots:
    void textMessageReceived(const QString &message);

private:
    // Cleared as soon as the socket starts to die, e.g. when it deletes us as its child.
    QPointer<QWebSocket> m_socket;
};
