/*
 * Reads the kernel's socket tables and a process's open descriptors from /proc. forEachTcpSocket()
 * loads a table whole, parses it line by line and hands each valid row to the visitor, while
 * socketInodesOf() collects inode numbers from descriptor links. Both give inodes as decimal text,
 * so a row's owner can be found by comparing the two directly.
 */
#include "TcpSocketTable.h"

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
    // One word of 8 digits is IPv4, four words are IPv6.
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
    // The quint32 overload wants host order, the byte array overload network order.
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
    // "1F90" gives 8080.
    const uint value = text.mid(colon + 1).toUInt(&ok, 16);
    if (!ok || value > 0xFFFF || !parseAddress(text.left(colon), address))
        return false;
    *port = quint16(value);
    return true;
}

// sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
bool parseRow(const QByteArray &line, TcpSocketRow *row)
{
    const QList<QByteArray> f = line.simplified().split(' ');
    // The inode is field 9, so a shorter line, such as the empty one after the last newline, is
    // rejected before any field is read.
    if (f.size() < 10 || !parseEnd(f.at(1), &row->localAddress, &row->localPort)
        || !parseEnd(f.at(2), &row->remoteAddress, &row->remotePort))
        return false;
    bool stateOk = false, uidOk = false;
    row->state = f.at(3).toInt(&stateOk, 16);
    row->uid = f.at(7).toUInt(&uidOk);
    row->inode = f.at(9);
    return stateOk && uidOk;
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
        // End of file and a read error both stop here; the text gathered so far is returned.
        if (n <= 0)
            break;
        text.append(buffer.constData(), int(n));
    }
    ::close(fd);
    return text;
}

} // namespace

void forEachTcpSocket(const std::function<bool(const TcpSocketRow &)> &visit)
{
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const QList<QByteArray> lines = readProcFile(table).split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            TcpSocketRow row;
            if (parseRow(lines.at(i), &row) && !visit(row))
                return;
        }
    }
}

QSet<QByteArray> socketInodesOf(pid_t pid)
{
    QSet<QByteArray> inodes;
    const QByteArray fdDir = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *dir = ::opendir(fdDir.constData());
    // A process that has ended, or whose descriptors may not be read, yields an empty set.
    if (!dir)
        return inodes;
    static const char prefix[] = "socket:[";
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[64];
        const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target);
        const ssize_t prefixLength = ssize_t(sizeof prefix - 1);
        // readlinkat adds no terminating zero, so lengths come from n. For "socket:[12345]" n is
        // 14 and the prefix 8, which leaves 5 digits. The length test also rejects -1 from a
        // failed call.
        if (n > prefixLength + 1 && std::memcmp(target, prefix, size_t(prefixLength)) == 0 && target[n - 1] == ']')
            inodes.insert(QByteArray(target + prefixLength, int(n - prefixLength - 1)));
    }
    ::closedir(dir);
    return inodes;
}
