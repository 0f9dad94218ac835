#pragma once

#include <QHostAddress>
#include <QList>
#include <QTcpServer>

#include <memory>
#include <vector>

// Holds loopback ports as another program would; it hangs up on whoever connects.
class PortHolder
{
public:
    bool hold(quint16 port);

private:
    std::vector<std::unique_ptr<QTcpServer>> m_servers;
};

bool isLoopbackPortFree(quint16 port);

struct ListeningSocket
{
    QHostAddress address;
    quint16 port = 0;
};
// The TCP sockets (IPv4 and IPv6) in the listening state that the processes of the
// process group pgid hold, read from /proc.
QList<ListeningSocket> listeningSockets(qint64 pgid);
