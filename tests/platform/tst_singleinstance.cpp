/*
 * Drives a helper program, run as separate processes, to check that a second start hands its
 * message to a running first instance. serve starts a process that stays up and prints a line for
 * a message it receives; send runs a short-lived one whose exit code is the verdict: 0 for a
 * hand-over, 3 when nobody listens under that identifier, 2 when the listener does not answer. The
 * tests share one identifier, so a first instance must be gone before the next test starts its
 * own.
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

class SingleInstanceTest : public QObject
{
    Q_OBJECT

    const QString m_id = QStringLiteral("TARVIK-{3B9D5C21-8F4A-4E67-9A1C-52D7E0B6F4A8}");

    // Starts a first instance and waits until it listens.
    std::unique_ptr<QProcess> serve(const QString &id, const QString &window = QStringLiteral("hidden"))
    {
        auto first = std::make_unique<QProcess>();
        // Only standard error passes through to the test log. Standard output stays readable here,
        // because the ready line and the message lines arrive on it.
        first->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first->start(QStringLiteral(SINGLEINSTANCE_HELPER), {QStringLiteral("serve"), id, window});
        // A send made before the ready line could find no listener. On a time-out or another first
        // line the QProcess is destroyed, which kills the child, and the caller gets null.
        if (!first->waitForReadyRead(15000) || first->readLine().trimmed() != "ready")
            return nullptr;
        return first;
    }

    // Returns the helper's exit code, or -1 if it crashed or ran past 15 seconds, a value outside
    // the codes the tests expect.
    static int send(const QString &id, const QString &message)
    {
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(SINGLEINSTANCE_HELPER), {QStringLiteral("send"), id, message});
        if (!second.waitForFinished(15000) || second.exitStatus() != QProcess::NormalExit)
            return -1;
        return second.exitCode();
    }

    static QByteArray nextLine(QProcess *process)
    {
        // Two lines can arrive in one chunk, and waitForReadyRead reports only new data, so a line
        // already buffered has to be looked for first. An empty result means that nothing came in
        // time.
        if (!process->canReadLine() && !process->waitForReadyRead(10000))
            return QByteArray();
        return process->readLine().trimmed();
    }

    static void stop(QProcess *process)
    {
        process->kill();
        // Waits for the process to be gone, so that the next serve with the same identifier does
        // not meet a live listener.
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
        QCOMPARE(QString::fromUtf8(nextLine(first.get())),
                 QStringLiteral("message=%1 visible=1 minimized=0").arg(message));
        // The first instance keeps running and answers again.
        QCOMPARE(send(m_id, message), 0);
        QVERIFY(!nextLine(first.get()).isEmpty());
        stop(first.get());
    }

    void otherIdentifierRunsOnItsOwn()
    {
        auto first = serve(m_id);
        QVERIFY(first);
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
        // Proves that the kill left a socket file behind; without one the rest would pass without
        // testing anything. Qt lists sockets under QDir::System.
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
                // Lets the socket notice a close that is already pending, without waiting for one,
                // so that state() is up to date.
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
                // A message starts with its length as four big-endian bytes: 60000 goes out as 00
                // 00 EA 60. Only 1000 bytes follow, so the listener is left waiting for 59000
                // more.
                qToBigEndian<quint32>(60000, header);
                idle.back()->write(reinterpret_cast<const char *>(header), 4);
                idle.back()->write(QByteArray(1000, 'x'));
                idle.back()->flush();
            }
        }
        QTest::qWait(1000);
        // After one second at most 8 of the 50 may still be open; the next line gives those 10
        // seconds to be closed as well.
        QVERIFY2(openCount(idle) <= 8, qPrintable(QString::number(openCount(idle))));
        QTRY_COMPARE_WITH_TIMEOUT(openCount(idle), 0, 10000);

        QLocalSocket oversized;
        oversized.connectToServer(path);
        QVERIFY(oversized.waitForConnected(5000));
        uchar header[4];
        // 1 << 20 is 1048576, sent as 00 10 00 00. No body follows, so the length alone has to
        // make the listener close.
        qToBigEndian<quint32>(1 << 20, header);
        oversized.write(reinterpret_cast<const char *>(header), 4);
        oversized.flush();
        // The state comes first because waitForDisconnected returns false on a socket that has
        // already closed.
        QVERIFY(oversized.state() == QLocalSocket::UnconnectedState || oversized.waitForDisconnected(3000));

        QCOMPARE(send(m_id, QStringLiteral("raise_window_noop")), 0);
        QCOMPARE(nextLine(first.get()), QByteArray("message=raise_window_noop visible=1 minimized=0"));
        stop(first.get());
    }

    // A stopped process keeps its socket open, so unlike after a kill the sender finds a listener,
    // but one that never answers.
    void hungInstanceTimesOut()
    {
        auto first = serve(m_id);
        QVERIFY(first);
        ::kill(pid_t(first->processId()), SIGSTOP);
        const int result = send(m_id, QStringLiteral("raise_window_noop"));
        ::kill(pid_t(first->processId()), SIGCONT);
        // Compared only after SIGCONT, because a failing QCOMPARE returns at once and would skip
        // it.
        QCOMPARE(result, 2);
        stop(first.get());
    }
};

int main(int argc, char **argv)
{
    PrivateXdgFolders folders;
    QCoreApplication app(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
