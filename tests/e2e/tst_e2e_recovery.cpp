// The views after their render process died, and the page while the service cannot be reached.
#include "ClientUnderTest.h"
#include "Tools.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <QtTest>

#include <signal.h>

namespace {

const int kLoadMs = 30000;

QByteArray procFile(const QString &pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid, QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "pid (comm) state ppid pgrp session ..."
QList<QByteArray> statFields(const QString &pid)
{
    const QByteArray text = procFile(pid, "stat");
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

// The engine's render processes of the client's session: forked by the zygote that is not the
// unsandboxed one (whose children are helpers), so their command line is the zygote's.
QSet<qint64> renderers(qint64 session)
{
    QSet<qint64> found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        if (!pid.at(0).isDigit())
            continue;
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() < 4 || fields.at(3).toLongLong() != session || fields.at(0) == "Z")
            continue;
        const QByteArray parent = procFile(QString::fromLatin1(fields.at(1)), "cmdline");
        if (parent.contains("--type=zygote") && !parent.contains("--no-zygote-sandbox"))
            found.insert(pid.toLongLong());
    }
    return found;
}

bool killRenderers(qint64 session)
{
    const QSet<qint64> pids = renderers(session);
    for (qint64 pid : pids)
        ::kill(pid_t(pid), SIGKILL);
    return !pids.isEmpty();
}

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class E2eRecovery : public QObject
{
    Q_OBJECT
private slots:
    void crashReloadsEveryView();
    void crashLoopWaitsForTheUser();
    void serviceLateAtStart();
};

void E2eRecovery::crashReloadsEveryView()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    client.home.writeSettings(QStringLiteral("GeneralSettings"), QStringLiteral("isMultiTab"), true);
    QVERIFY(client.startClient());
    QVERIFY(client.service.runCommand({{QStringLiteral("clientId"), client.mainPage.clientId},
                                       {QStringLiteral("action"), QStringLiteral("click")},
                                       {QStringLiteral("selector"), QStringLiteral("#link-blank")}}));
    QVERIFY(client.service.waitForEvent(QStringLiteral("bridge:connected"), kLoadMs, onPage(QStringLiteral("/page2"))));
    const QList<PageEvent> before = client.service.events();
    const int mark = before.isEmpty() ? 0 : before.last().id;

    QVERIFY2(killRenderers(client.tarvik.pid()), "no render process found");

    const auto after = [mark](const QString &page) {
        return [mark, page](const PageEvent &event) { return event.id > mark && event.page == page; };
    };
    const auto main
            = client.service.waitForEvent(QStringLiteral("bridge:connected"), kLoadMs, after(QStringLiteral("/")));
    QVERIFY2(main, "the first tab did not load again");
    QVERIFY2(client.service.waitForEvent(QStringLiteral("bridge:connected"), kLoadMs, after(QStringLiteral("/page2"))),
             "the second tab did not load again");
    // The page bridge handshake runs again for the reloaded main page.
    QVERIFY(client.service.waitForEvent(QStringLiteral("setClientVersionInHtml"), kLoadMs, fromClient(main->clientId)));
}

void E2eRecovery::crashLoopWaitsForTheUser()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    const qint64 session = client.tarvik.pid();

    // Kill every render process as soon as it shows, for a while.
    QSet<qint64> seen;
    QDeadlineTimer loop(25000);
    while (!loop.hasExpired()) {
        const QSet<qint64> now = renderers(session);
        seen.unite(now);
        for (qint64 pid : now)
            ::kill(pid_t(pid), SIGKILL);
        QTest::qWait(20);
    }
    // The first one and the client's two reloads; then the views wait. A reload whose render
    // process dies before the page commits starts no other one for the engine's error page.
    QVERIFY2(seen.size() >= 3, "the views were not loaded again after each of the first two crashes");
    QVERIFY2(seen.size() <= 3, qPrintable(QStringLiteral("%1 render processes").arg(seen.size())));
    qInfo("%d render processes in all", int(seen.size()));
    QTest::qWait(3000);
    QVERIFY(renderers(session).isEmpty());
    QVERIFY(client.tarvik.isRunning());

    // The focused "重新加载" brings the page back.
    const QList<PageEvent> before = client.service.events();
    const int mark = before.isEmpty() ? 0 : before.last().id;
    QVERIFY(runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(client.window)})
                    .ok());
    QVERIFY(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("space")}).ok());
    QVERIFY2(client.service.waitForEvent(QStringLiteral("bridge:connected"), kLoadMs,
                                         [mark](const PageEvent &event) { return event.id > mark; }),
             "the page did not come back after the button");
}

void E2eRecovery::serviceLateAtStart()
{
    ClientUnderTest client;
    QVERIFY(client.home.isValid());
    const quint16 port = freePort();
    QVERIFY(port != 0);
    const QUrl serviceUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    QVERIFY(client.tarvik.start(serviceUrl));
    client.window = client.tarvik.waitForWindow(QStringLiteral("未连接到服务"), 60000);
    QVERIFY2(client.window != 0, "no page telling that the service cannot be reached");

    client.service.setPort(port);
    QVERIFY(client.service.start());
    // No key press: the client retries by itself.
    QVERIFY2(client.service.waitForEvent(QStringLiteral("bridge:connected"), 60000, onPage(QStringLiteral("/"))),
             "the service's page did not load by itself");
    QVERIFY(waitUntil([&] { return !xwin::title(client.window).contains(QStringLiteral("未连接")); }, 10000));
}

QTEST_GUILESS_MAIN(E2eRecovery)
#include "tst_e2e_recovery.moc"
