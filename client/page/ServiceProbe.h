#pragma once

#include <QObject>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Asks the service itself whether it answers, and why not: the engine's load result carries no
// reason. Any HTTP answer counts, whatever its status; redirects are not followed.
class ServiceProbe : public QObject
{
    Q_OBJECT
public:
    enum class Reason { Answered, NoNetwork, Refused, TimedOut, Certificate, NameNotFound, Other };
    Q_ENUM(Reason)

    explicit ServiceProbe(QObject *parent = nullptr);
    ~ServiceProbe() override;

    // A probe under way is dropped for the new one.
    void probe(const QUrl &url, int timeoutMs);
    bool isRunning() const { return m_reply != nullptr; }

    // The reason as the user reads it.
    static QString describe(Reason reason);

signals:
    // detail is the network layer's own text, for the log.
    void finished(ServiceProbe::Reason reason, const QString &detail);

private:
    void onFinished();
    void drop();

    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr;
    QTimer m_timeout;
    bool m_timedOut = false;
};
