#include "os/LoopbackPeer.h"
#include "TcpSocketTable.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>

#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

namespace {

bool sameAddress(const QHostAddress &a, const QHostAddress &b)
{
    // An IPv6 socket connected to 127.0.0.1 shows up in tcp6 with ::ffff:127.0.0.1.
    return a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

// The socket whose local end is local and whose remote end is remote.
bool findSocket(const QHostAddress &local, quint16 localPort, const QHostAddress &remote, quint16 remotePort,
                TcpSocketRow *found)
{
    bool matched = false;
    forEachTcpSocket([&](const TcpSocketRow &row) {
        matched = row.localPort == localPort && row.remotePort == remotePort && sameAddress(row.localAddress, local)
                  && sameAddress(row.remoteAddress, remote);
        if (matched)
            *found = row;
        return !matched;
    });
    // A socket in TIME_WAIT has no owner left: inode 0.
    return matched && found->inode != "0";
}

QList<pid_t> numericEntries(const char *path)
{
    QList<pid_t> pids;
    DIR *dir = ::opendir(path);
    if (!dir)
        return pids;
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && pid > 0)
            pids.append(pid_t(pid));
    }
    ::closedir(dir);
    return pids;
}

bool holdsSocket(pid_t pid, const QByteArray &inode) { return socketInodesOf(pid).contains(inode); }

pid_t parentOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // "pid (comm) state ppid ..."; comm may hold spaces and parentheses.
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 1 ? pid_t(fields.at(1).toInt()) : 0;
}

// This process and everything below it, parents before children.
QList<pid_t> processTree()
{
    QHash<pid_t, QList<pid_t>> children;
    for (pid_t pid : numericEntries("/proc"))
        children[parentOf(pid)].append(pid);
    QList<pid_t> tree {::getpid()};
    for (int i = 0; i < tree.size(); ++i)
        tree += children.value(tree.at(i));
    return tree;
}

} // namespace

bool LoopbackPeer::isOwnProcessTree(const QHostAddress &peerAddress, quint16 peerPort, const QHostAddress &localAddress,
                                    quint16 localPort)
{
    TcpSocketRow socket;
    if (!findSocket(peerAddress, peerPort, localAddress, localPort, &socket) || socket.uid != ::geteuid())
        return false;
    // The page's socket is usually the engine's inside this process; look there first.
    if (holdsSocket(::getpid(), socket.inode))
        return true;
    const QList<pid_t> tree = processTree();
    for (int i = 1; i < tree.size(); ++i) {
        if (holdsSocket(tree.at(i), socket.inode))
            return true;
    }
    return false;
}
