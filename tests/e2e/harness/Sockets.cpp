/*
 * Occupies loopback ports for tests and finds out which TCP sockets a process group listens on.
 * For the latter it gathers the socket inodes of the group's processes from /proc and matches them
 * against the rows of the TCP table.
 */
#include "Sockets.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTcpSocket>

#include "os/linux/TcpSocketTable.h"

bool PortHolder::hold(quint16 port)
{
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(QHostAddress::LocalHost, port))
        return false;
    QTcpServer *raw = server.get();
    // Connections are accepted and aborted at once, so a client sees the port in use but gets no
    // answer.
    QObject::connect(raw, &QTcpServer::newConnection, raw, [raw] {
        while (QTcpSocket *socket = raw->nextPendingConnection()) {
            socket->abort();
            socket->deleteLater();
        }
    });
    m_servers.push_back(std::move(server));
    return true;
}

// The probe gives the port back on return, so the result holds for that moment only.
bool isLoopbackPortFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

namespace {

qint64 processGroupOf(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // "pid (comm) state ppid pgrp ..."; comm may hold spaces and parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // For "12 (a) b) S 1 77 ..." the text after the last parenthesis is "S 1 77 ...", so index 2
    // is the group, 77.
    return fields.size() > 2 ? fields.at(2).toLongLong() : -1;
}

QSet<QByteArray> socketInodes(qint64 pgid)
{
    QSet<QByteArray> inodes;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        if (pid.at(0).isDigit() && processGroupOf(pid) == pgid)
            inodes.unite(socketInodesOf(pid_t(pid.toInt())));
    }
    return inodes;
}

} // namespace

QList<ListeningSocket> listeningSockets(qint64 pgid)
{
    const QSet<QByteArray> inodes = socketInodes(pgid);
    QList<ListeningSocket> sockets;
    forEachTcpSocket([&](const TcpSocketRow &row) {
        if (row.state == TcpSocketRow::Listening && inodes.contains(row.inode))
            sockets.append({row.localAddress, row.localPort});
        return true;
    });
    return sockets;
}
