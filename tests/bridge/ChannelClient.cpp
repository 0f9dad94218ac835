/*
 * Drives a web-channel server from a test through blocking calls on top of an asynchronous socket.
 * Requests go out as JSON objects with a running id; onText sorts what comes back into responses
 * by id and a queue of signal messages, and the waiting calls run the event loop until their entry
 * turns up or five seconds have passed. open() comes first, then init(), because subscribe() and
 * waitForSignal() need the signal indices that init() learns.
 */
#include "ChannelClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTimer>

#include <functional>

namespace {
// The message numbers of the web-channel protocol, of which only those used here are listed; the
// server goes by the number alone.
enum MessageType { Signal = 1, Init = 3, Idle = 4, InvokeMethod = 6, ConnectToSignal = 7, Response = 10 };
constexpr int waitMs = 5000;

// Runs the event loop until done() holds, without sleeping between events.
bool waitUntil(const std::function<bool()> &done, int ms = waitMs)
{
    const QDeadlineTimer deadline(ms);
    QTimer wakeUp;
    // WaitForMoreEvents blocks until something happens. The timer makes that at least every 20 ms,
    // so the deadline is noticed even on a silent socket.
    wakeUp.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
} // namespace

ChannelClient::ChannelClient(QObject *parent) : QObject(parent)
{
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &ChannelClient::onText);
    // An ordinary close sets this too, which is why open() clears it before each attempt.
    connect(&m_socket, &QWebSocket::disconnected, this, [this] { m_refused = true; });
}

bool ChannelClient::open(quint16 port, const QByteArray &origin)
{
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
    if (!origin.isEmpty())
        request.setRawHeader("Origin", origin);
    m_refused = false;
    m_socket.open(request);
    // The flag ends the wait early on a refusal; the second isOpen() then tells an accepted
    // handshake from a refused one.
    return waitUntil([this] { return isOpen() || m_refused; }) && isOpen();
}

bool ChannelClient::isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

void ChannelClient::close()
{
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        return;
    m_socket.close();
    waitUntil([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; });
}

bool ChannelClient::init()
{
    const int id = m_nextId++;
    send({{"type", Init}, {"id", id}});
    QJsonValue data;
    if (!waitForResponse(id, &data))
        return false;
    // Reached only with an answer in hand, so an init that times out leaves the known indices as
    // they were.
    m_signals.clear();
    // Each entry is an array of name and index, so ["changed", 5] is stored as changed with 5.
    for (const QJsonValue &entry : data[QStringLiteral("webobj")][QStringLiteral("signals")].toArray())
        m_signals.insert(entry[0].toString(), entry[1].toInt());
    send({{"type", Idle}});
    return !m_signals.isEmpty();
}

bool ChannelClient::invoke(const QString &method, const QJsonArray &args)
{
    const int id = m_nextId++;
    send({{"type", InvokeMethod}, {"object", "webobj"}, {"method", method}, {"args", args}, {"id", id}});
    QJsonValue data;
    // The method's return value is dropped; true says only that a response with this id came.
    return waitForResponse(id, &data);
}

void ChannelClient::invokeAll(const QString &method, const QList<QJsonArray> &argLists)
{
    // Each call still takes its own id, so a late response cannot be mistaken for that of a later
    // invoke().
    for (const QJsonArray &args : argLists)
        send({{"type", InvokeMethod}, {"object", "webobj"}, {"method", method}, {"args", args}, {"id", m_nextId++}});
    m_socket.flush();
}

bool ChannelClient::subscribe(const QString &signal)
{
    if (!m_signals.contains(signal))
        return false;
    // Nothing is awaited here. A caller who must know that the server has handled it can follow up
    // with an invoke().
    send({{"type", ConnectToSignal}, {"object", "webobj"}, {"signal", m_signals.value(signal)}});
    return true;
}

bool ChannelClient::waitForSignal(const QString &signal, QJsonArray *args)
{
    const int index = m_signals.value(signal, -1);
    // Takes the oldest match, so repeated emissions come out in order, including those that
    // arrived before this call; other signals stay queued.
    auto take = [&] {
        for (int i = 0; i < m_signalMessages.size(); ++i) {
            if (m_signalMessages[i][QStringLiteral("signal")].toInt() == index) {
                *args = m_signalMessages.takeAt(i)[QStringLiteral("args")].toArray();
                return true;
            }
        }
        return false;
    };
    // A name that init() did not learn fails at once instead of after the full wait.
    return index >= 0 && waitUntil(take);
}

void ChannelClient::sendText(const QString &text) { m_socket.sendTextMessage(text); }
void ChannelClient::sendBinary(const QByteArray &data) { m_socket.sendBinaryMessage(data); }

void ChannelClient::send(const QJsonObject &message)
{
    sendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

bool ChannelClient::waitForResponse(int id, QJsonValue *data)
{
    if (!waitUntil([&] { return m_responses.contains(id); }))
        return false;
    *data = m_responses.take(id);
    return true;
}

void ChannelClient::onText(const QString &text)
{
    // Kept before parsing, so a text that is no JSON object still shows in receivedTexts(); its
    // type reads as 0 and it is stored nowhere else.
    m_texts.append(text);
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const int type = message[QStringLiteral("type")].toInt();
    if (type == Response)
        m_responses.insert(message[QStringLiteral("id")].toInt(), message[QStringLiteral("data")]);
    else if (type == Signal && message[QStringLiteral("object")].toString() == QLatin1String("webobj"))
        m_signalMessages.append(message);
}
