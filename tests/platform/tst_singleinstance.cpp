/*
 * Runs the single-instance helper as real processes and checks how a second start hands its
 * message to the first. serve() starts a first instance and waits for its "ready" line, send()
 * plays a second start and returns its exit code, and nextLine() reads what the first instance
 * reports about the message and its window. StartupMessages listens on the X root window to see
 * which startup notifications appear. The tests share one identifier, so each has to stop its
 * instances before the next begins. Instances end by SIGKILL and can leave socket files behind,
 * which later tests have to cope with.
 */
#include "PrivateXdgFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <vector>

#include <csignal>

#include <xcb/xcb.h>

// The startup-notification messages that clients send to the root window, as text
// ("remove: ID=..."): each comes in 20-byte pieces, the first of type _NET_STARTUP_INFO_BEGIN.
class StartupMessages
{
public:
    // Build this before the action to be observed, because the server delivers only events that
    // occur after the mask is set.
    StartupMessages() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // Startup messages are sent to the root window under the property-change mask, so
        // selecting that mask is what brings them here.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_begin = atom("_NET_STARTUP_INFO_BEGIN");
        m_more = atom("_NET_STARTUP_INFO");
        // Pushes out anything still buffered, so that the server knows of the selection before a
        // test goes on.
        xcb_flush(m_connection);
    }
    ~StartupMessages() { xcb_disconnect(m_connection); }

    // The messages complete so far.
    QList<QByteArray> read()
    {
        // Polling returns null instead of blocking when nothing is queued. A message can therefore
        // arrive over several calls, with its beginning kept in m_partial.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            // The top bit marks events sent by another client, as these are: 161 & 0x7f gives 33,
            // the client message type. Without the mask none would match.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                // A new beginning discards whatever was left of an unfinished message.
                if (message->type == m_begin)
                    m_partial.clear();
                if (message->type == m_begin || message->type == m_more) {
                    const QByteArray piece(reinterpret_cast<const char *>(message->data.data8), 20);
                    // A zero byte ends the text. The 49-character removal message in the test data
                    // takes three pieces: 20, 20, then 9 characters and the zero. At an exact
                    // multiple of 20, the zero comes first in an extra piece, which adds nothing
                    // but completes the message.
                    const int end = piece.indexOf('\0');
                    m_partial += piece.left(end < 0 ? 20 : end);
                    if (end >= 0)
                        m_complete << m_partial;
                }
            }
            // xcb leaves each event to the caller, and message points into it, so it is freed only
            // after the last use.
            free(event);
        }
        // Returns everything collected since construction, not just what is new, so repeated calls
        // while waiting lose nothing.
        return m_complete;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        // The 0 asks the server to create the atom if it does not exist yet, so this works even
        // before any client has sent a startup message.
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
                m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        free(reply);
        return result;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    xcb_atom_t m_begin = XCB_NONE;
    xcb_atom_t m_more = XCB_NONE;
    QByteArray m_partial;
    QList<QByteArray> m_complete;
};

class SingleInstanceTest : public QObject
{
    Q_OBJECT

    const QString m_id = QStringLiteral("TARVIK-{3B9D5C21-8F4A-4E67-9A1C-52D7E0B6F4A8}");

    // Starts a first instance and waits until it listens.
    std::unique_ptr<QProcess> serve(const QString &id, const QString &window = QStringLiteral("hidden"))
    {
        auto first = std::make_unique<QProcess>();
        // Errors go straight to the test's output, while standard output stays readable here for
        // the line protocol.
        first->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first->start(QStringLiteral(SINGLEINSTANCE_HELPER), {QStringLiteral("serve"), id, window});
        // The helper prints "ready" only after its window and message handler are set up, so a
        // send after this cannot come too early. On failure the unique_ptr destroys the QProcess,
        // which kills the helper.
        if (!first->waitForReadyRead(15000) || first->readLine().trimmed() != "ready")
            return nullptr;
        return first;
    }

    static int send(const QString &id, const QString &message, const QByteArray &startupId = QByteArray())
    {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An id inherited from the session that launched the tests must not leak into the second
        // start. A null startupId leaves the variable unset.
        env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        if (!startupId.isNull())
            env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QString::fromLatin1(startupId));
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(SINGLEINSTANCE_HELPER), {QStringLiteral("send"), id, message});
        // A hang or crash gives -1, which differs from the helper's own codes: 0 sent, 2 no
        // answer, 3 no instance.
        if (!second.waitForFinished(15000) || second.exitStatus() != QProcess::NormalExit)
            return -1;
        return second.exitCode();
    }

    static QByteArray nextLine(QProcess *process)
    {
        // Looks for a buffered line first: two reports may arrive in one read, and waiting for new
        // data would then time out. An empty result means that no line came.
        if (!process->canReadLine() && !process->waitForReadyRead(10000))
            return QByteArray();
        return process->readLine().trimmed();
    }

    static void stop(QProcess *process)
    {
        process->kill();
        // Waits for the process to be gone, so that a following start with the same identifier
        // does not meet it.
        process->waitForFinished(5000);
    }

private slots:
    void secondInstanceHandsOver_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("message");
        QTest::newRow("hidden window, wake-up") << "hidden"
                                                << "raise_window_noop";
        QTest::newRow("minimised window, wake-up") << "minimized"
                                                   << "raise_window_noop";
        QTest::newRow("non-ascii text") << "hidden"
                                        << "唤醒 Fenster ü";
    }
    void secondInstanceHandsOver()
    {
        QFETCH(QString, window);
        QFETCH(QString, message);
        auto first = serve(m_id, window);
        QVERIFY(first);

        QCOMPARE(send(m_id, message), 0);
        // Whether the window began hidden or minimized, it has to be shown and restored by the
        // time the message is reported.
        QCOMPARE(QString::fromUtf8(nextLine(first.get())),
                 QStringLiteral("message=%1 visible=1 minimized=0").arg(message));
        // The first instance keeps running and answers again.
        QCOMPARE(send(m_id, message), 0);
        QVERIFY(!nextLine(first.get()).isEmpty());
        stop(first.get());
    }

    // The launcher's startup id of the second start ends with the window that the first shows
    // (its busy cursor would spin on otherwise). What a local program could send as id never
    // reaches the root window.
    void startupIdEndsWithTheShownWindow_data()
    {
        QTest::addColumn<QByteArray>("startupId");
        QTest::addColumn<QByteArray>("removed"); // empty: no startup message
        QTest::newRow("launcher's id") << QByteArray("launcher-4711-host-Tarvik-0_TIME123456")
                                       << QByteArray("remove: ID=launcher-4711-host-Tarvik-0_TIME123456");
        QTest::newRow("none") << QByteArray() << QByteArray();
        // In this row and the next two the id must be dropped, but the message itself still has to
        // arrive and show the window.
        QTest::newRow("quote, as in a startup message") << QByteArray("x\" SCREEN=0") << QByteArray();
        QTest::newRow("space") << QByteArray("two words") << QByteArray();
        QTest::newRow("overlong") << QByteArray(300, 'a') << QByteArray();
    }
    void startupIdEndsWithTheShownWindow()
    {
        QFETCH(QByteArray, startupId);
        QFETCH(QByteArray, removed);
        // Created before either process starts, so no notification can be missed.
        StartupMessages messages;
        auto first = serve(m_id);
        QVERIFY(first);

        QCOMPARE(send(m_id, QStringLiteral("raise_window_noop"), startupId), 0);
        QCOMPARE(nextLine(first.get()), QByteArray("message=raise_window_noop visible=1 minimized=0"));
        if (removed.isEmpty()) {
            // The window is mapped by now; its startup message would have come with it.
            QTest::qWait(500);
            QCOMPARE(messages.read(), QList<QByteArray>());
        } else {
            // Calls read() again until the list matches or five seconds pass; the exact list also
            // rules out extra messages.
            QTRY_COMPARE_WITH_TIMEOUT(messages.read(), QList<QByteArray> {removed}, 5000);
        }
        stop(first.get());
    }

    void otherIdentifierRunsOnItsOwn()
    {
        auto first = serve(m_id);
        QVERIFY(first);
        // Code 3 shows that the running first instance is invisible under another identifier;
        // afterwards both run side by side.
        QCOMPARE(send(m_id + QStringLiteral("-other"), QStringLiteral("raise_window_noop")), 3);
        auto other = serve(m_id + QStringLiteral("-other"));
        QVERIFY(other);
        stop(other.get());
        stop(first.get());
    }

    void staleSocketDoesNotBlock()
    {
        auto killed = serve(m_id);
        QVERIFY(killed);
        stop(killed.get()); // SIGKILL: no chance to clean up
        const QDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        // Makes sure that the premise holds: the killed process did leave a socket file. QDir
        // lists sockets only with the System filter.
        QVERIFY(!runtime.entryList({QStringLiteral("*.sock")}, QDir::System).isEmpty());

        auto next = serve(m_id);
        QVERIFY(next);
        QCOMPARE(send(m_id, QStringLiteral("raise_window_noop")), 0);
        QCOMPARE(nextLine(next.get()), QByteArray("message=raise_window_noop visible=1 minimized=0"));
        stop(next.get());
    }

    // Local programs that connect and send nothing, or only part of a message, or a length
    // far beyond any wake-up text: the first instance closes them, holds only a few at a
    // time, and still hands over to a real second start.
    void idleAndOversizedConnectionsAreClosed()
    {
        auto first = serve(m_id);
        QVERIFY(first);
        const QDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        // The newest socket file is the one this first instance has just made.
        const QStringList sockets = runtime.entryList({QStringLiteral("*.sock")}, QDir::System, QDir::Time);
        QVERIFY(!sockets.isEmpty());
        const QString path = runtime.filePath(sockets.first());

        const auto openCount = [](const std::vector<std::unique_ptr<QLocalSocket>> &all) {
            int open = 0;
            for (const auto &socket : all) {
                // Without a running event loop a socket does not notice that its peer has closed;
                // a wait of zero lets it catch up before its state is read.
                socket->waitForDisconnected(0);
                open += socket->state() == QLocalSocket::ConnectedState;
            }
            return open;
        };
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i < 50; ++i) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(path);
            QVERIFY(idle.back()->waitForConnected(5000));
            // Half of them start a message of the largest length and never finish it.
            if (i % 2) {
                uchar header[4];
                // A message starts with its length as four big-endian bytes. This one announces
                // 60000 bytes but sends only 1000, so the receiver is left waiting for the rest.
                qToBigEndian<quint32>(60000, header);
                idle.back()->write(reinterpret_cast<const char *>(header), 4);
                idle.back()->write(QByteArray(1000, 'x'));
                idle.back()->flush();
            }
        }
        QTest::qWait(1000);
        // After a second at most 8 of the 50 connections may still be open. The next check gives
        // those up to ten seconds to be closed as well, though the clients never hang up
        // themselves.
        QVERIFY2(openCount(idle) <= 8, qPrintable(QString::number(openCount(idle))));
        QTRY_COMPARE_WITH_TIMEOUT(openCount(idle), 0, 10000);

        QLocalSocket oversized;
        oversized.connectToServer(path);
        QVERIFY(oversized.waitForConnected(5000));
        uchar header[4];
        // Announces 1048576 bytes and sends none of them, so the length alone has to cause the
        // disconnect.
        qToBigEndian<quint32>(1 << 20, header);
        oversized.write(reinterpret_cast<const char *>(header), 4);
        oversized.flush();
        // The state is checked first because waitForDisconnected returns false on a socket that is
        // already disconnected.
        QVERIFY(oversized.state() == QLocalSocket::UnconnectedState || oversized.waitForDisconnected(3000));

        QCOMPARE(send(m_id, QStringLiteral("raise_window_noop")), 0);
        QCOMPARE(nextLine(first.get()), QByteArray("message=raise_window_noop visible=1 minimized=0"));
        stop(first.get());
    }

    void hungInstanceTimesOut()
    {
        auto first = serve(m_id);
        QVERIFY(first);
        ::kill(pid_t(first->processId()), SIGSTOP);
        // The result is compared only after the process has been resumed, so a failed check cannot
        // leave it stopped. A stopped instance has to count as not answering (2), not as absent
        // (3).
        const int result = send(m_id, QStringLiteral("raise_window_noop"));
        ::kill(pid_t(first->processId()), SIGCONT);
        QCOMPARE(result, 2);
        stop(first.get());
    }
};

int main(int argc, char **argv)
{
    // Comes first so that it is in place before the application object and any helper process, and
    // it is destroyed last.
    PrivateXdgFolders folders;
    // A core application is enough even though X is involved: the windows belong to the helper
    // processes, and StartupMessages speaks xcb directly.
    QCoreApplication app(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
