#include "LocalPeer.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

namespace {

constexpr int HeaderSize = 4;
// Wake-up texts are short; anything far larger is not from our client.
constexpr quint32 MaxMessageSize = 64 * 1024;
// Another instance sends at once; a connection idle for longer is closed, and only a few
// may wait at a time, so that no local program can pile up descriptors and buffers here.
constexpr int DeliveryTimeoutMs = 5000;
constexpr int MaxWaitingConnections = 8;
const char Ack = '\x06';

} // namespace

LocalPeer::LocalPeer(const QString &socketPath, QObject *parent) : QObject(parent), m_socketPath(socketPath) { }

LocalPeer::~LocalPeer()
{
    // Its sockets go with it while the waiting list still exists.
    delete m_server;
}

bool LocalPeer::listen()
{
    if (m_socketPath.isEmpty())
        return false;
    m_server = new QLocalServer(this);
    // The socket lies in the user's 0700 runtime folder and is made
    // owner-only as well: only this user's processes can connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &LocalPeer::accept);
    QLocalServer::removeServer(m_socketPath);
    return m_server->listen(m_socketPath);
}

void LocalPeer::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_waiting.size() >= MaxWaitingConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_waiting.insert(socket);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_waiting.remove(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        QTimer::singleShot(DeliveryTimeoutMs, socket, [this, socket] {
            if (m_waiting.contains(socket))
                drop(socket);
        });
        readFrom(socket);
    }
}

void LocalPeer::drop(QLocalSocket *socket)
{
    m_waiting.remove(socket);
    socket->abort();
    socket->deleteLater();
}

void LocalPeer::readFrom(QLocalSocket *socket)
{
    if (socket->property("done").toBool() || socket->bytesAvailable() < HeaderSize)
        return;
    uchar header[HeaderSize];
    socket->peek(reinterpret_cast<char *>(header), HeaderSize);
    const quint32 size = qFromBigEndian<quint32>(header);
    if (size > MaxMessageSize) {
        drop(socket);
        return;
    }
    if (socket->bytesAvailable() < HeaderSize + qint64(size))
        return;
    socket->skip(HeaderSize);
    const QString message = QString::fromUtf8(socket->read(size));
    socket->setProperty("done", true);
    m_waiting.remove(socket);
    emit messageReceived(message);
    socket->write(&Ack, 1);
    socket->flush();
    socket->disconnectFromServer();
}

bool LocalPeer::send(const QString &message, int timeoutMs) const
{
    if (m_socketPath.isEmpty())
        return false;
    const QDeadlineTimer deadline(qMax(timeoutMs, 0));
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(int(qMax<qint64>(deadline.remainingTime(), 0))))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(qMin<qint64>(50, qMax<qint64>(deadline.remainingTime(), 1)));
    }

    const QByteArray body = message.toUtf8();
    uchar header[HeaderSize];
    qToBigEndian<quint32>(quint32(body.size()), header);
    socket.write(reinterpret_cast<const char *>(header), HeaderSize);
    socket.write(body);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(qMax<qint64>(deadline.remainingTime(), 0))))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 0))))
            return false;
    }
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == Ack;
}
