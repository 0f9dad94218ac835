#include "ReplyLimit.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>

namespace {
// A small answer (a manifest, a signature) is read at its end and may sit in the buffer whole;
// a large one (an installer) is taken out as it comes, and the rest waits in the socket.
constexpr qint64 kWholeAnswerBytes = 4 * 1024 * 1024;
constexpr qint64 kStreamBufferBytes = 256 * 1024;
} // namespace

ReplyLimit::ReplyLimit(QNetworkReply *reply, const Bounds &bounds)
    : QObject(reply), m_reply(reply), m_bounds(bounds), m_idle(new QTimer(this))
{
    // One byte more than the cap is enough to tell that the body is too large.
    reply->setReadBufferSize(bounds.maxBytes < kWholeAnswerBytes ? bounds.maxBytes + 1 : kStreamBufferBytes);
    // Qt throttles downloadProgress; the announced length and the buffered body tell sooner.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > m_bounds.maxBytes)
            abortFor(Breach::TooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        m_idle->start();
        checkSize();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received) {
        m_idle->start();
        if (received > m_bounds.maxBytes)
            abortFor(Breach::TooLarge);
    });
    m_idle->setSingleShot(true);
    m_idle->setInterval(bounds.idleMs);
    connect(m_idle, &QTimer::timeout, this, [this] { abortFor(Breach::TimedOut); });
    m_idle->start();
    auto *deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this] { abortFor(Breach::TimedOut); });
    connect(reply, &QNetworkReply::finished, this, [this, deadline] {
        deadline->stop();
        m_idle->stop();
    });
    deadline->start(bounds.totalMs);
}

void ReplyLimit::apply(QNetworkReply *reply, const Bounds &bounds) { new ReplyLimit(reply, bounds); }

ReplyLimit *ReplyLimit::of(const QNetworkReply *reply)
{
    return reply ? reply->findChild<ReplyLimit *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

ReplyLimit::Breach ReplyLimit::breachOf(const QNetworkReply *reply)
{
    const ReplyLimit *limit = of(reply);
    if (!limit)
        return Breach::None;
    if (limit->m_breach == Breach::None && limit->m_taken + reply->bytesAvailable() > limit->m_bounds.maxBytes)
        return Breach::TooLarge;
    return limit->m_breach;
}

QByteArray ReplyLimit::readAvailable(QNetworkReply *reply)
{
    ReplyLimit *limit = of(reply);
    if (!limit)
        return reply->readAll();
    const QByteArray data = reply->read(std::max<qint64>(0, limit->m_bounds.maxBytes + 1 - limit->m_taken));
    limit->m_taken += data.size();
    limit->checkSize();
    return data;
}

void ReplyLimit::checkSize()
{
    if (m_taken + m_reply->bytesAvailable() > m_bounds.maxBytes)
        abortFor(Breach::TooLarge);
}

void ReplyLimit::abortFor(Breach breach)
{
    if (m_breach != Breach::None || m_reply->isFinished())
        return;
    m_breach = breach;
    m_reply->abort(); // emits finished at once
    // An aborted reply may leave its connection draining the body for reuse; dropping the
    // manager's connections closes the socket.
    if (QNetworkAccessManager *manager = m_reply->manager())
        manager->clearConnectionCache();
}
