#pragma once

#include <QtGlobal>

class QObject;
class QWebSocketServer;

// Creates the process-wide server once and makes it listen on the first free port of
// 34667, 34767, 34867 on 127.0.0.1. When none is free the server stays unbound, silently.
void startWebChannelServer();

// The process-wide server; null before startWebChannelServer().
QWebSocketServer *webChannelServer();

// A plain-WebSocket server named "QWebChannel Server" that closes every connection whose
// client end is not a socket of this process or of one of its descendants (the engine), and
// refuses every handshake whose Origin is not one of the service's origins. Each refusal is logged
// once, with its reason, under "tarvik.bridge".
QWebSocketServer *createWebChannelServer(QObject *parent = nullptr);

// Listens on 127.0.0.1 at basePort + 100, + 200, + 300, stopping at the first that works.
// The base port itself is never tried.
bool listenOnWebChannelPort(QWebSocketServer *server, quint16 basePort);
