#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QSet>

#include <functional>
#include <sys/types.h>

// One socket of the kernel's TCP tables, /proc/net/tcp and /proc/net/tcp6.
struct TcpSocketRow
{
    static constexpr int Listening = 0x0A;

    QHostAddress localAddress;
    quint16 localPort = 0;
    QHostAddress remoteAddress;
    quint16 remotePort = 0;
    int state = 0;
    uint uid = 0;
    QByteArray inode; // "0" when no process holds the socket any more (TIME_WAIT)
};

// Calls visit for each socket, IPv4 table first, until visit returns false.
void forEachTcpSocket(const std::function<bool(const TcpSocketRow &)> &visit);

// The inodes of the sockets that process pid has open.
QSet<QByteArray> socketInodesOf(pid_t pid);
