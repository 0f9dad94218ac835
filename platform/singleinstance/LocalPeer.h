#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QLocalServer;
class QLocalSocket;

// Message channel between instances over a local socket. Each message is a
// 32-bit big-endian length followed by UTF-8; the receiver answers with one
// byte once it has delivered the message. A connection that has not delivered its message
// within a few seconds is closed, and only a few connections may wait at a time.
class LocalPeer : public QObject
{
    Q_OBJECT
public:
    explicit LocalPeer(const QString &socketPath, QObject *parent = nullptr);
    ~LocalPeer() override;

    // Replaces a socket file left by a dead instance: call only while holding
    // the instance lock.
    bool listen();
    // Retries until the listener is up, since a new first instance takes the
    // lock before it listens.
    bool send(const QString &message, int timeoutMs) const;

signals:
    void messageReceived(const QString &message);

private:
    void accept();
    void readFrom(QLocalSocket *socket);
    void drop(QLocalSocket *socket);

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
    // Accepted connections whose message has not arrived yet.
    QSet<QLocalSocket *> m_waiting;
};
