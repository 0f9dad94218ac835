/*
 * Queues what the pages send and hands it on from a zero-interval, single-shot timer. Posting only
 * adds to the queue and arms the timer. Each pass then delivers until its time or the queue runs
 * out, and either arms the timer again or emits drained().
 */
#include "PageInbox.h"

#include "WebSocketTransport.h"

#include <QElapsedTimer>

#include <utility>

PageInbox &pageInbox()
{
    // Never deleted: transports may post into it until the very end.
    static PageInbox *inbox = new PageInbox;
    return *inbox;
}

PageInbox::PageInbox()
{
    m_nextPass.setSingleShot(true);
    m_nextPass.setInterval(0);
    connect(&m_nextPass, &QTimer::timeout, this, &PageInbox::deliverPass);
}

void PageInbox::post(WebSocketTransport *transport, const QString &message) { enqueue({transport, message, false}); }

void PageInbox::postClose(WebSocketTransport *transport) { enqueue({transport, QString(), true}); }

void PageInbox::enqueue(Waiting waiting)
{
    // Counts UTF-16 bytes, so "abc" adds 6; deliverPass() must subtract the same amount.
    m_waitingBytes += waiting.message.size() * qint64(sizeof(QChar));
    m_waiting.enqueue(std::move(waiting));
    if (!m_nextPass.isActive())
        m_nextPass.start();
}

void PageInbox::deliverPass()
{
    QElapsedTimer pass;
    pass.start();
    while (!m_waiting.isEmpty() && (pass.nsecsElapsed() < PassNs || m_waitingBytes > MaxWaitingBytes)) {
        const Waiting next = m_waiting.dequeue();
        m_waitingBytes -= next.message.size() * qint64(sizeof(QChar));
        // The QPointer is null once the transport is deleted; its leftover entries are dropped,
        // already taken off the byte count.
        if (!next.transport)
            continue;
        if (next.closes)
            next.transport->deleteLater();
        else
            next.transport->textMessageReceived(next.message);
    }
    if (!m_waiting.isEmpty())
        m_nextPass.start();
    else
        emit drained();
}
