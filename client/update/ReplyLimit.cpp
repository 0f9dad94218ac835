#include "ReplyLimit.h"

#include <QNetworkReply>
#include <QTimer>

ReplyLimit::ReplyLimit(QNetworkReply *reply, qint64 maxBytes, int timeoutMs)
    : QObject(reply), m_reply(reply), m_maxBytes(maxBytes)
{
    // Qt throttles downloadProgress; the announced length and the buffered body tell sooner.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > m_maxBytes)
            abortFor(Breach::TooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        if (m_reply->bytesAvailable() > m_maxBytes)
            abortFor(Breach::TooLarge);
    });
    auto *deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this] { abortFor(Breach::TimedOut); });
    connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
    deadline->start(timeoutMs);
}

void ReplyLimit::apply(QNetworkReply *reply, qint64 maxBytes, int timeoutMs)
{
    new ReplyLimit(reply, maxBytes, timeoutMs);
}

ReplyLimit::Breach ReplyLimit::breachOf(const QNetworkReply *reply)
{
    const auto *limit = reply ? reply->findChild<ReplyLimit *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!limit)
        return Breach::None;
    if (limit->m_breach == Breach::None && reply->bytesAvailable() > limit->m_maxBytes)
        return Breach::TooLarge;
    return limit->m_breach;
}

void ReplyLimit::abortFor(Breach breach)
{
    if (m_breach != Breach::None || m_reply->isFinished())
        return;
    m_breach = breach;
    m_reply->abort(); // emits finished at once
}
