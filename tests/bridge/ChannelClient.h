#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QWebSocket>

// A page stand-in: a raw WebSocket speaking the web-channel protocol to "webobj". The server
// lets in only its own process and that one's descendants, so this works in-process; from
// another program (an end-to-end test) it is refused, as any local stranger is.
// Waiting calls return false (or an empty value) when the answer does not come.
class ChannelClient : public QObject
{
    Q_OBJECT
public:
    explicit ChannelClient(QObject *parent = nullptr);

    // Opens ws://127.0.0.1:port with the given Origin header (none when empty) and waits
    // until the handshake is accepted or refused.
    bool open(quint16 port, const QByteArray &origin);
    bool isOpen() const;
    // Closes and waits for the close to complete.
    void close();

    // Sends init and idle and learns the signal indices of "webobj".
    bool init();
    // Invokes a method of "webobj" by name and waits for its response.
    bool invoke(const QString &method, const QJsonArray &args = {});
    // Invokes the method once per argument list, all calls written to the socket in one go
    // (as a page in a hurry sends them); waits for none of the responses.
    void invokeAll(const QString &method, const QList<QJsonArray> &argLists);
    bool subscribe(const QString &signal);
    // Waits for an emission of the named signal and returns its arguments.
    bool waitForSignal(const QString &signal, QJsonArray *args);

    void sendText(const QString &text);
    void sendBinary(const QByteArray &data);

    // Every text message received so far, as sent.
    const QList<QString> &receivedTexts() const { return m_texts; }

private:
    void send(const QJsonObject &message);
    bool waitForResponse(int id, QJsonValue *data);
    void onText(const QString &text);

    QWebSocket m_socket;
    bool m_refused = false;
    int m_nextId = 1;
    QMap<QString, int> m_signals;
    QList<QString> m_texts;
    QMap<int, QJsonValue> m_responses;
    QList<QJsonObject> m_signalMessages;
};
