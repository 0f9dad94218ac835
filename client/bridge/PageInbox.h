#pragma once

#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTimer>

class WebSocketTransport;

// The text messages that pages sent, across every connection, in the order they came. They are
// handed to their transports a few milliseconds' worth per pass of the event loop, so that a
// burst from a page never holds the client's windows; and while messages wait, whatever reacts
// to them can tell that more are coming (the notices show a burst as one once it is over).
class PageInbox : public QObject
{
    Q_OBJECT
public:
    // Time a pass may spend handing on messages before the event loop gets its turn.
    static constexpr qint64 PassNs = 4 * 1000 * 1000;
    // Waiting text beyond which a pass goes on until less waits: a page that sends faster
    // than the client handles then holds the event loop as it would without the inbox,
    // rather than growing the queue without end.
    static constexpr qint64 MaxWaitingBytes = 8 * 1024 * 1024;

    // Messages are handed on in the same order as they were posted.
    void post(WebSocketTransport *transport, const QString &message);
    // The transport's page has gone: the transport is deleted once what its page sent before
    // has been handed on.
    void postClose(WebSocketTransport *transport);
    // Whether messages wait that are not handed on yet.
    bool hasWaiting() const { return !m_waiting.isEmpty(); }

signals:
    // The last waiting message has been handled.
    void drained();

private:
    struct Waiting
    {
        QPointer<WebSocketTransport> transport;
        QString message;
        bool closes;
    };

    PageInbox();
    friend PageInbox &pageInbox();
    void enqueue(Waiting waiting);
    void deliverPass();

    QQueue<Waiting> m_waiting;
    qint64 m_waitingBytes = 0;
    QTimer m_nextPass;
};

// The process-wide inbox; it lives until the process ends.
PageInbox &pageInbox();
