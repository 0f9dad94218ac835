#include "WebSocketTransport.h"

#include "BridgeLog.h"
#include "PageInbox.h"
#include "PageJson.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

namespace {

QString logExcerpt(const QString &message)
{
    constexpr int kShown = 80;
    return message.size() <= kShown ? message
                                    : message.left(kShown) + QStringLiteral("… (%1 characters)").arg(message.size());
}

} // namespace

WebSocketTransport::WebSocketTransport(QWebSocket *socket) : QWebChannelAbstractTransport(socket), m_socket(socket)
{
    // Through the inbox, in order: a burst from the page is then handled over several passes
    // of the event loop, and the transport goes only after what its page sent before leaving.
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this](const QString &message) { pageInbox().post(this, message); });
    connect(socket, &QWebSocket::disconnected, this, [this] { pageInbox().postClose(this); });
}

WebSocketTransport::~WebSocketTransport()
{
    if (m_socket)
        m_socket->deleteLater();
}

void WebSocketTransport::sendMessage(const QJsonObject &message)
{
    if (!m_socket)
        return;
    // A page that stops reading would otherwise keep every list and notice the client sends
    // it; past the cap the connection goes, and its buffer with it.
    if (m_socket->bytesToWrite() > MaxUnsentBytes) {
        qCWarning(lcBridge) << "Closed a page-bridge connection that stopped reading";
        m_socket->abort();
        return;
    }
    const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    m_socket->sendTextMessage(QString::fromUtf8(json));
}

void WebSocketTransport::textMessageReceived(const QString &message)
{
    QString error;
    const QJsonDocument document = PageJson::parse(message.toUtf8(), &error);
    // A page may send a few MiB: the log shows how it starts, never all of it.
    if (document.isNull()) {
        qWarning().noquote() << "Failed to parse text message as JSON object:" << logExcerpt(message)
                             << "Error is:" << error;
        return;
    }
    if (!document.isObject()) {
        qWarning().noquote() << "Received JSON message that is not an object:" << logExcerpt(message);
        return;
    }
    emit messageReceived(document.object(), this);
}
