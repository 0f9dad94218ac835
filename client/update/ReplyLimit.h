#pragma once

#include <QByteArray>
#include <QObject>

class QNetworkReply;
class QTimer;

// Keeps an answer within its bounds: at most maxBytes of body (an announced length above it
// is refused before the body comes), no more than idleMs without data and totalMs in all.
// Qt's read buffer of the reply is bounded too, so a reader that waits for the end holds at
// most the cap. The moment a bound is reached the reply is aborted and the manager's
// connections are dropped, so that the socket closes and nothing more is read. The handler of
// the reply's finished signal asks what happened.
class ReplyLimit : public QObject
{
    Q_OBJECT
public:
    enum class Breach { None, TooLarge, TimedOut };

    struct Bounds
    {
        qint64 maxBytes;
        int idleMs;
        int totalMs;
    };

    static void apply(QNetworkReply *reply, const Bounds &bounds);
    static Breach breachOf(const QNetworkReply *reply);
    // Takes what has arrived out of a reply that is read as it comes; what was taken counts
    // towards the cap (a reply without a limit is only read).
    static QByteArray readAvailable(QNetworkReply *reply);

private:
    ReplyLimit(QNetworkReply *reply, const Bounds &bounds);
    static ReplyLimit *of(const QNetworkReply *reply);
    void checkSize();
    void abortFor(Breach breach);

    QNetworkReply *m_reply;
    Bounds m_bounds;
    qint64 m_taken = 0;
    QTimer *m_idle;
    Breach m_breach = Breach::None;
};
