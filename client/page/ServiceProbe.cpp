/*
 * Sends one HEAD request and reduces its outcome to a Reason. The reply and a single-shot timer
 * start together; on timeout the timer aborts the reply, so both paths end in onFinished(), which
 * emits the result. A non-null m_reply marks the probe under way, and drop() ends one without a
 * signal.
 */
#include "ServiceProbe.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

ServiceProbe::Reason reasonOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return ServiceProbe::Reason::Refused;
    case QNetworkReply::TimeoutError:
        return ServiceProbe::Reason::TimedOut;
    case QNetworkReply::HostNotFoundError:
        return ServiceProbe::Reason::NameNotFound;
    case QNetworkReply::SslHandshakeFailedError:
        return ServiceProbe::Reason::Certificate;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    // Qt reports a connection that the system cannot route ("Network unreachable") this way.
    case QNetworkReply::UnknownNetworkError:
        return ServiceProbe::Reason::NoNetwork;
    default:
        return ServiceProbe::Reason::Other;
    }
}

} // namespace

ServiceProbe::ServiceProbe(QObject *parent) : QObject(parent)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        if (!m_reply)
            return;
        // Set before abort(), which emits finished at once and so runs onFinished() inside this
        // call; set later, the timeout would be reported as Other.
        m_timedOut = true;
        m_reply->abort();
    });
}

ServiceProbe::~ServiceProbe() { drop(); }

void ServiceProbe::probe(const QUrl &url, int timeoutMs)
{
    drop();
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A cached reply would count as Answered while the service is down.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_timedOut = false;
    m_reply = m_network->head(request);
    connect(m_reply, &QNetworkReply::finished, this, &ServiceProbe::onFinished);
    m_timeout.start(timeoutMs);
}

void ServiceProbe::drop()
{
    m_timeout.stop();
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    // Disconnected first, as abort() would otherwise run onFinished() with m_reply already null.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void ServiceProbe::onFinished()
{
    QNetworkReply *reply = m_reply;
    // Cleared before the emit, so a slot sees isRunning() false and may start the next probe.
    m_reply = nullptr;
    m_timeout.stop();
    reply->deleteLater();
    Reason reason = Reason::Answered;
    // A 503 also sets an error on the reply but carries a status, so it stays Answered; the error
    // is read only when no status arrived.
    if (m_timedOut)
        reason = Reason::TimedOut;
    else if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        reason = reasonOf(reply->error());
    emit finished(reason, reply->errorString());
}

QString ServiceProbe::describe(Reason reason)
{
    switch (reason) {
    case Reason::Answered:
        return tr("服务已响应");
    case Reason::NoNetwork:
        return tr("网络不可用，请检查网络连接");
    case Reason::Refused:
        return tr("服务拒绝了连接，服务可能未启动或正在维护");
    case Reason::TimedOut:
        return tr("连接服务超时，网络可能很慢或服务无响应");
    case Reason::Certificate:
        return tr("服务的安全证书无效，连接已被中止");
    case Reason::NameNotFound:
        return tr("找不到服务器地址，请检查网络或域名解析");
    case Reason::Other:
        break;
    }
    return tr("无法连接到服务");
}
