#pragma once

#include "bridge/CWebChannel.h"
#include "bridge/JsChannel.h"
#include "bridge/WebChannelServer.h"
#include "bridge/WebSocketTransport.h"
#include "core/AppSettings.h"

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QWebSocketServer>

#include <memory>

// A listening server (any free loopback port) with the channel and "webobj" on it, a
// preference record whose main page is mainPage, and a watch on every transport and socket.
struct ChannelFixture
{
    static constexpr const char *mainPage = "https://tarvik.example.com/work/index.html";
    static constexpr const char *origin = "https://tarvik.example.com";

    ChannelFixture()
    {
        settings.defaultMainPage = QString::fromLatin1(mainPage);
        setAppSettings(&settings);
        server->listen(QHostAddress::LocalHost, 0);
        channel->registerObject(QStringLiteral("webobj"), &js);
        QObject::connect(channel.get(), &CWebChannel::clientConnected, [this](WebSocketTransport *t) {
            transports.append(t);
            sockets.append(t->parent());
        });
    }
    ~ChannelFixture() { setAppSettings(nullptr); }

    quint16 port() const { return server->serverPort(); }
    int liveTransports() const { return int(transports.count() - transports.count(nullptr)); }
    int liveSockets() const { return int(sockets.count() - sockets.count(nullptr)); }

    AppSettings settings;
    std::unique_ptr<QWebSocketServer> server {createWebChannelServer()};
    JsChannel js;
    std::unique_ptr<CWebChannel> channel {new CWebChannel(server.get())};
    QList<QPointer<WebSocketTransport>> transports;
    QList<QPointer<QObject>> sockets;
};
