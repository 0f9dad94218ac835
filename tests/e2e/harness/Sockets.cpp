#include "Sockets.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTcpSocket>
#include <QtEndian>

bool PortHolder::hold(quint16 port)
{
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(QHostAddress::LocalHost, port))
        return false;
    QTcpServer *raw = server.get();
    QObject::connect(raw, &QTcpServer::newConnection, raw, [raw] {
        while (QTcpSocket *socket = raw->nextPendingConnection()) {
            socket->abort();
            socket->deleteLater();
        }
    });
    m_servers.push_back(std::move(server));
    return true;
}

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
    return fields.size() > 2 ? fields.at(2).toLongLong() : -1;
}

QSet<QByteArray> socketInodes(qint64 pgid)
{
    QSet<QByteArray> inodes;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        if (!pid.at(0).isDigit() || processGroupOf(pid) != pgid)
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            const QString link = QFileInfo(fd.symLinkTarget()).fileName();
            if (link.startsWith(QLatin1String("socket:[")))
                inodes.insert(link.mid(8, link.size() - 9).toLatin1());
        }
    }
    return inodes;
}

// /proc/net/tcp writes each 32-bit word of an address in host byte order, in hex.
QHostAddress procAddress(const QByteArray &hex)
{
    QByteArray bytes;
    for (int i = 0; i + 8 <= hex.size(); i += 8) {
        uchar word[4];
        qToLittleEndian<quint32>(hex.mid(i, 8).toUInt(nullptr, 16), word);
        bytes.append(reinterpret_cast<const char *>(word), 4);
    }
    if (bytes.size() == 4)
        return QHostAddress(qFromBigEndian<quint32>(bytes.constData()));
    return QHostAddress(reinterpret_cast<const quint8 *>(bytes.constData()));
}

} // namespace

QList<ListeningSocket> listeningSockets(qint64 pgid)
{
    const QSet<QByteArray> inodes = socketInodes(pgid);
    QList<ListeningSocket> sockets;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file{QLatin1String(table)};
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines.mid(1)) {
            const QList<QByteArray> f = line.simplified().split(' ');
            const QByteArray listen("0A");
            if (f.size() < 10 || f.at(3) != listen || !inodes.contains(f.at(9)))
                continue;
            const QList<QByteArray> local = f.at(1).split(':');
            sockets.append({procAddress(local.at(0)), quint16(local.at(1).toUInt(nullptr, 16))});
        }
    }
    return sockets;
}
