#include "LoopbackPeer.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// /proc/net/tcp writes an address as 32-bit words, each in host byte order, in hex.
bool parseAddress(const QByteArray &hex, QHostAddress *address)
{
    if (hex.size() != 8 && hex.size() != 32)
        return false;
    quint8 bytes[16];
    for (int word = 0; word < hex.size() / 8; ++word) {
        bool ok = false;
        const quint32 value = hex.mid(word * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(bytes + word * 4, &value, 4);
    }
    if (hex.size() == 8)
        address->setAddress(qFromBigEndian<quint32>(bytes));
    else
        address->setAddress(bytes);
    return true;
}

// "ADDR:PORT" with both in hex.
bool parseEnd(const QByteArray &text, QHostAddress *address, quint16 *port)
{
    const int colon = text.indexOf(':');
    if (colon < 0)
        return false;
    bool ok = false;
    const uint value = text.mid(colon + 1).toUInt(&ok, 16);
    if (!ok || value > 0xFFFF || !parseAddress(text.left(colon), address))
        return false;
    *port = quint16(value);
    return true;
}

bool sameAddress(const QHostAddress &a, const QHostAddress &b)
{
    // An IPv6 socket connected to 127.0.0.1 shows up in tcp6 with ::ffff:127.0.0.1.
    return a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

// Each read of a socket table walks the kernel's whole connection hash from the start, so
// it is read in as few reads as possible.
QByteArray readProcFile(const char *path)
{
    QByteArray text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer.constData(), int(n));
    }
    ::close(fd);
    return text;
}

struct SocketEntry
{
    uint uid = 0;
    QByteArray inode;
};

// The socket whose local end is local and whose remote end is remote, from tcp and tcp6.
bool findSocket(const QHostAddress &local, quint16 localPort, const QHostAddress &remote,
                quint16 remotePort, SocketEntry *entry)
{
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
        const QList<QByteArray> lines = readProcFile(table).split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> f = lines.at(i).simplified().split(' ');
            if (f.size() < 10)
                continue;
            QHostAddress localAddress, remoteAddress;
            quint16 lp = 0, rp = 0;
            if (!parseEnd(f.at(1), &localAddress, &lp) || lp != localPort
                || !parseEnd(f.at(2), &remoteAddress, &rp) || rp != remotePort
                || !sameAddress(localAddress, local) || !sameAddress(remoteAddress, remote))
                continue;
            bool ok = false;
            entry->uid = f.at(7).toUInt(&ok);
            entry->inode = f.at(9);
            // A socket in TIME_WAIT has no owner left: inode 0.
            return ok && entry->inode != "0";
        }
    }
    return false;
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

bool holdsSocket(pid_t pid, const QByteArray &inode)
{
    const QByteArray wanted = "socket:[" + inode + ']';
    const QByteArray fdDir = "/proc/" + QByteArray::number(pid) + "/fd";
    for (pid_t fd : numericEntries(fdDir.constData())) {
        const QByteArray path = fdDir + '/' + QByteArray::number(fd);
        char target[64];
        const ssize_t n = ::readlink(path.constData(), target, sizeof target);
        if (n == wanted.size() && std::memcmp(target, wanted.constData(), size_t(n)) == 0)
            return true;
    }
    return false;
}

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
    QList<pid_t> tree{::getpid()};
    for (int i = 0; i < tree.size(); ++i)
        tree += children.value(tree.at(i));
    return tree;
}

} // namespace

bool LoopbackPeer::isOwnProcessTree(const QHostAddress &peerAddress, quint16 peerPort,
                                    const QHostAddress &localAddress, quint16 localPort)
{
    SocketEntry socket;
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
