/*
 * Runs client and server in one process and sends real WebSocket messages between them. Page calls
 * surface as JsChannel::recvMsgFromHtml, and signals emitted on f.js travel back to subscribed
 * clients. Several tests end a step with invoke(): messages on a connection are handled in order,
 * so its completion shows that whatever was sent before has been dealt with. The transports list
 * keeps an entry for a closed connection, whose pointer turns null on deletion, while
 * liveTransports() counts those still there.
 */
#include "ChannelClient.h"
#include "ChannelFixture.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// One transport per connection: framing, bad messages, shared signals, and clean-up.
class TestTransport : public QObject
{
    Q_OBJECT
private slots:
    void badMessageKeepsConnection_data();
    void badMessageKeepsConnection();
    void binaryMessagesAreIgnored();
    void outgoingMessagesAreCompactJson();
    void textSurvivesBothWays();
    void everyClientGetsTheEmission();
    void burstIsHandledInOrderOverSeveralPasses();
    void largeMessageArrivesWhole_data();
    void largeMessageArrivesWhole();
    void whatThePageSentBeforeLeavingIsHandled();
    void disconnectRemovesTransportAndSocket();
    void connectCyclesLeaveNothingBehind();

private:
    // Connects, initialises and waits for the channel's transport.
    static bool connectClient(ChannelFixture &f, ChannelClient &client);
};

bool TestTransport::connectClient(ChannelFixture &f, ChannelClient &client)
{
    return client.open(f.port(), ChannelFixture::origin) && client.init();
}

void TestTransport::badMessageKeepsConnection_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("warning"); // pattern

    // This is valid JSON of the wrong shape, so it gets a warning of its own, and the object
    // inside the array is not acted upon.
    QTest::newRow("array") << QStringLiteral("[{\"type\":3,\"id\":99}]")
                           << QStringLiteral(
                                      R"(^Received JSON message that is not an object: \[\{"type":3,"id":99\}\]$)");
    // The \S.* asks for some parser error text without fixing its wording, which belongs to Qt.
    QTest::newRow("not JSON") << QStringLiteral("hello there")
                              << QStringLiteral(
                                         "^Failed to parse text message as JSON object: hello there Error is: \\S.*$");
    QTest::newRow("cut-off object")
            << QStringLiteral("{\"type\":6,")
            << QStringLiteral("^Failed to parse text message as JSON object: \\{\"type\":6, Error is: \\S.*$");
    // Read with the last value winning, this would pass as an ordinary message with id 7; the
    // repeat alone is the reason to refuse it.
    QTest::newRow("duplicate key")
            << QStringLiteral(R"({"type":3,"id":[1],"id":7})")
            << QStringLiteral(
                       R"(^Failed to parse text message as JSON object: \{"type":3,"id":\[1\],"id":7\} Error is: duplicate key$)");
}

void TestTransport::badMessageKeepsConnection()
{
    QFETCH(QString, message);
    QFETCH(QString, warning);

    ChannelFixture f;
    ChannelClient client;
    QVERIFY(connectClient(f, client));
    QSignalSpy calls(&f.js, &JsChannel::recvMsgFromHtml);

    // Must come before the message is sent. It also works as a check: Qt Test fails the test if
    // the announced warning never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    client.sendText(message);
    // Once this later call is answered, the bad message has been handled too, so a count of one
    // proves that it triggered no call.
    QVERIFY(client.invoke(QStringLiteral("sendMsgFromHtml"), {QStringLiteral("after")}));
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).at(0).toString(), QStringLiteral("after"));
    QVERIFY(client.isOpen());
}

void TestTransport::binaryMessagesAreIgnored()
{
    ChannelFixture f;
    ChannelClient client;
    QVERIFY(connectClient(f, client));
    QSignalSpy calls(&f.js, &JsChannel::recvMsgFromHtml);

    // As a text message this would be a complete call of sendMsgFromHtml, so only the binary frame
    // type can be the reason it has no effect.
    client.sendBinary(R"({"type":6,"object":"webobj","method":"sendMsgFromHtml","args":["binary"],"id":500})");
    QVERIFY(client.invoke(QStringLiteral("sendMsgFromHtml"), {QStringLiteral("text")}));
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).at(0).toString(), QStringLiteral("text"));
}

void TestTransport::outgoingMessagesAreCompactJson()
{
    ChannelFixture f;
    ChannelClient client;
    QVERIFY(connectClient(f, client));
    QVERIFY(!client.receivedTexts().isEmpty());
    for (const QString &text : client.receivedTexts()) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        QVERIFY2(document.isObject(), qPrintable(text));
        // Writing the parsed document out again must give the same text; indentation or a trailing
        // newline would show up as a difference.
        QCOMPARE(text, QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
    }
}

void TestTransport::textSurvivesBothWays()
{
    ChannelFixture f;
    ChannelClient client;
    QVERIFY(connectClient(f, client));
    // Characters of several UTF-8 bytes, quotes and a line break together test both the encoding
    // and the JSON escaping.
    const QString text = QStringLiteral("知道啦 ✓ \"quoted\"\n€");

    QSignalSpy calls(&f.js, &JsChannel::recvMsgFromHtml);
    QVERIFY(client.invoke(QStringLiteral("sendMsgFromHtml"), {text}));
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).at(0).toString(), text);

    QVERIFY(client.subscribe(QStringLiteral("showMsgNotificationInHtml")));
    QVERIFY(client.invoke(QStringLiteral("setNoReadMsgCount"), {1})); // the subscription has landed
    emit f.js.showMsgNotificationInHtml(text);
    QJsonArray args;
    QVERIFY(client.waitForSignal(QStringLiteral("showMsgNotificationInHtml"), &args));
    QCOMPARE(args, QJsonArray {text});
}

void TestTransport::everyClientGetsTheEmission()
{
    ChannelFixture f;
    ChannelClient first;
    ChannelClient second;
    for (ChannelClient *client : {&first, &second}) {
        QVERIFY(connectClient(f, *client));
        QVERIFY(client->subscribe(QStringLiteral("noticeReadInHtml")));
        // Waiting for this answer keeps the emission below from overtaking the subscription.
        QVERIFY(client->invoke(QStringLiteral("setNoReadMsgCount"), {0}));
    }
    QCOMPARE(f.liveTransports(), 2);

    emit f.js.noticeReadInHtml(QStringLiteral("n-42"));
    for (ChannelClient *client : {&first, &second}) {
        QJsonArray args;
        QVERIFY(client->waitForSignal(QStringLiteral("noticeReadInHtml"), &args));
        QCOMPARE(args, QJsonArray {QStringLiteral("n-42")});
    }
}

void TestTransport::burstIsHandledInOrderOverSeveralPasses()
{
    ChannelFixture f;
    ChannelClient client;
    QVERIFY(connectClient(f, client));
    // Each message keeps the handler busy for a millisecond, as a notice with its pop-up may.
    QStringList received;
    // The handler counts inARow up and the timer below sets it back to 0, so mostInARow ends as
    // the longest run of messages handled without the event loop getting a turn.
    int inARow = 0;
    int mostInARow = 0;
    connect(&f.js, &JsChannel::recvMsgFromHtml, this, [&](const QString &text) {
        received << text;
        mostInARow = qMax(mostInARow, ++inARow);
        QElapsedTimer busy;
        busy.start();
        while (busy.nsecsElapsed() < 1000000) { }
    });
    // Whenever the event loop gets a turn.
    QTimer turn;
    // A zero interval makes the timer fire on each pass of the event loop, once the pending events
    // are done.
    turn.setInterval(0);
    connect(&turn, &QTimer::timeout, this, [&] { inARow = 0; });
    turn.start();

    // Small enough to arrive in one read.
    QList<QJsonArray> calls;
    // The numbered texts n0 to n199 make a lost, doubled or swapped message visible in the list
    // comparison.
    QStringList sent;
    for (int i = 0; i < 200; ++i) {
        sent << QStringLiteral("n%1").arg(i);
        calls << QJsonArray {sent.last()};
    }
    client.invokeAll(QStringLiteral("sendMsgFromHtml"), calls);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), 30000);
    QCOMPARE(received, sent);
    // With at most 50 messages per turn, the 200 need four turns or more, which leaves timers and
    // other connections their share in between.
    QVERIFY2(mostInARow <= 50, qPrintable(QString::number(mostInARow)));
    QVERIFY(client.invoke(QStringLiteral("setNoReadMsgCount"), {1})); // every call was answered
}

void TestTransport::largeMessageArrivesWhole_data()
{
    // Counted in QString's 16-bit units, not bytes. The Chinese characters take three bytes each
    // in UTF-8, so the message on the wire is larger than the row name says.
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("inBurst"); // between many small messages
    QTest::newRow("40 KiB") << 40 * 1024 << false;
    QTest::newRow("1 MiB") << 1024 * 1024 << false;
    QTest::newRow("100 KiB in a burst") << 100 * 1024 << true;
}

void TestTransport::largeMessageArrivesWhole()
{
    QFETCH(int, size);
    QFETCH(bool, inBurst);
    ChannelFixture f;
    ChannelClient client;
    QVERIFY(connectClient(f, client));
    QStringList received;
    connect(&f.js, &JsChannel::recvMsgFromHtml, this, [&](const QString &text) { received << text; });

    // The running number makes the pieces differ, so a missing or misplaced part changes the text.
    // The first piece has four units, and the loop stops once the size is reached or just passed.
    QString large;
    for (int i = 0; large.size() < size; ++i)
        large += QStringLiteral("任务%1;").arg(i);
    QList<QJsonArray> calls;
    // With inBurst false the condition fails at once, and the large message goes out alone.
    for (int i = 0; inBurst && i < 500; ++i)
        calls << QJsonArray {QStringLiteral("before %1").arg(i)};
    calls << QJsonArray {large};
    for (int i = 0; inBurst && i < 500; ++i)
        calls << QJsonArray {QStringLiteral("after %1").arg(i)};
    client.invokeAll(QStringLiteral("sendMsgFromHtml"), calls);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), calls.size(), 30000);
    // In a burst, 500 small calls go first, so the large one must sit at index 500 of the 1001
    // received.
    QCOMPARE(received.at(inBurst ? 500 : 0), large);
    QVERIFY(client.isOpen());
}

void TestTransport::whatThePageSentBeforeLeavingIsHandled()
{
    ChannelFixture f;
    ChannelClient client;
    QVERIFY(connectClient(f, client));
    QStringList received;
    connect(&f.js, &JsChannel::recvMsgFromHtml, this, [&](const QString &text) { received << text; });

    client.invokeAll(QStringLiteral("sendMsgFromHtml"), {{QStringLiteral("one")}, {QStringLiteral("two")}});
    client.close();
    // Closing right behind the calls is the point here. Once the transport is deleted nothing more
    // can be handled for it, so the list compared next is final.
    QTRY_VERIFY(f.transports.at(0).isNull());
    QCOMPARE(received, (QStringList {"one", "two"}));
}

void TestTransport::disconnectRemovesTransportAndSocket()
{
    ChannelFixture f;
    ChannelClient client;
    QVERIFY(connectClient(f, client));
    QCOMPARE(f.transports.size(), 1);
    // QPointer turns null when the socket is deleted, which is how its removal is seen below.
    QPointer<QWebSocket> socket = qobject_cast<QWebSocket *>(f.sockets.at(0).data());
    QVERIFY(socket);
    // Connected after the transport's own handler, so it sees what that handler left.
    bool aliveAfterDisconnect = false;
    QSignalSpy gone(socket.data(), &QWebSocket::disconnected);
    // Direct connections run in the order they were made. The bool is taken during the signal,
    // since the pointer itself will be null soon after.
    connect(socket, &QWebSocket::disconnected, this, [&] { aliveAfterDisconnect = f.transports.at(0); });

    client.close();
    QVERIFY(gone.wait());
    QVERIFY(aliveAfterDisconnect); // deleted later, not inside the signal
    // Deferred deletion happens when control returns to the event loop, so both objects are waited
    // for.
    QTRY_VERIFY(f.transports.at(0).isNull());
    QTRY_VERIFY(socket.isNull());

    // The channel has forgotten it: an emission reaches nobody and nothing breaks.
    emit f.js.noticeReadInHtml(QStringLiteral("nobody"));

    // A new client on the same fixture shows that the server and channel still serve others after
    // the clean-up.
    ChannelClient again;
    QVERIFY(connectClient(f, again));
    QVERIFY(again.invoke(QStringLiteral("openBrowser"), {QStringLiteral("https://example.org/")}));
}

void TestTransport::connectCyclesLeaveNothingBehind()
{
    ChannelFixture f;
    for (int i = 0; i < 200; ++i) {
        ChannelClient client;
        QVERIFY2(connectClient(f, client), qPrintable(QString::number(i)));
        QVERIFY(client.subscribe(QStringLiteral("noticeReadInHtml")));
        client.close();
    }
    // Closed connections stay in this list, so it proves that all 200 were set up; the live counts
    // below prove that they are gone.
    QCOMPARE(f.transports.size(), 200);
    QTRY_COMPARE(f.liveTransports(), 0);
    QTRY_COMPARE(f.liveSockets(), 0);
    QVERIFY(!f.server->hasPendingConnections());
    emit f.js.noticeReadInHtml(QStringLiteral("nobody"));

    // After all the cycles a fresh client must still connect, subscribe and receive its signal,
    // with its own transport as the only one alive.
    ChannelClient last;
    QVERIFY(connectClient(f, last));
    QVERIFY(last.subscribe(QStringLiteral("noticeReadInHtml")));
    QVERIFY(last.invoke(QStringLiteral("setNoReadMsgCount"), {3}));
    emit f.js.noticeReadInHtml(QStringLiteral("n-1"));
    QJsonArray args;
    QVERIFY(last.waitForSignal(QStringLiteral("noticeReadInHtml"), &args));
    QCOMPARE(args, QJsonArray {QStringLiteral("n-1")});
    QCOMPARE(f.liveTransports(), 1);
}

QTEST_GUILESS_MAIN(TestTransport)
#include "tst_bridge_transport.moc"
