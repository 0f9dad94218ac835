#pragma once

#include <QObject>

class QNetworkReply;

// Keeps a small answer small and short: aborts the reply once its body grows past a size or
// when it has not finished in time, so a hanging or hostile server cannot hold a request
// open or fill the memory. The handler of the reply's finished signal asks what happened.
class ReplyLimit : public QObject
{
    Q_OBJECT
public:
    enum class Breach { None, TooLarge, TimedOut };

    static void apply(QNetworkReply *reply, qint64 maxBytes, int timeoutMs);
    static Breach breachOf(const QNetworkReply *reply);

private:
    ReplyLimit(QNetworkReply *reply, qint64 maxBytes, int timeoutMs);
    void abortFor(Breach breach);

    QNetworkReply *m_reply;
    qint64 m_maxBytes;
    Breach m_breach = Breach::None;
};
