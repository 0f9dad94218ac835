#include "WebChannelServer.h"

#include "PageOrigin.h"
#include "TarvikConfig.h"

#include <QHostAddress>
#include <QString>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

namespace {
QWebSocketServer *g_server = nullptr;
}

QWebSocketServer *createWebChannelServer(QObject *parent)
{
    auto *server = new QWebSocketServer(QStringLiteral("QWebChannel Server"),
                                        QWebSocketServer::NonSecureMode, parent);
    // A handshake without Origin reaches us with an empty origin; that is refused too.
    QObject::connect(server, &QWebSocketServer::originAuthenticationRequired, server,
                     [](QWebSocketCorsAuthenticator *authenticator) {
                         authenticator->setAllowed(isMainPageOrigin(authenticator->origin()));
                     });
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
