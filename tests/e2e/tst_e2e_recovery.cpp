// The views after their render process died, and the page while the service cannot be reached.
#include "ClientUnderTest.h"
#include "Tools.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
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
    void unreachableSaysWhy_data();
    void unreachableSaysWhy();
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
    const auto connected
            = client.service.waitForEvent(QStringLiteral("bridge:connected"), 60000, onPage(QStringLiteral("/")));
    QVERIFY2(connected, "the service's page did not load by itself");
    QVERIFY(waitUntil([&] { return !xwin::title(client.window).contains(QStringLiteral("未连接")); }, 10000));
    // The failed load and the page of ours left no entry in the history: the service's page
    // is the only one.
    const auto state = client.service.commandResult(
            {{QStringLiteral("clientId"), connected->clientId}, {QStringLiteral("action"), QStringLiteral("state")}});
    QVERIFY(state);
    QCOMPARE(state->toObject().value(QStringLiteral("historyLength")).toInt(), 1);
}

void E2eRecovery::unreachableSaysWhy_data()
{
    // "tls": a server whose certificate no one signed; "no-route": an address without a route
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("reason"); // as the client's log names it

    QTest::newRow("certificate") << "tls"
                                 << "Certificate";
    QTest::newRow("no network") << "no-route"
                                << "NoNetwork";
}

// The page of ours says why the service cannot be reached, as the service itself was asked.
void E2eRecovery::unreachableSaysWhy()
{
    QFETCH(QString, where);
    QFETCH(QString, reason);

    ClientUnderTest client;
    QVERIFY(client.home.isValid());
    const quint16 port = freePort();
    QVERIFY(port != 0);
    QProcess tlsServer;
    QUrl serviceUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    if (where == QLatin1String("tls")) {
        // openssl's own test server, with a certificate made for the run.
        const QString cert = client.home.path(QStringLiteral("cert.pem"));
        const QString key = client.home.path(QStringLiteral("key.pem"));
        QVERIFY(runTool(QStringLiteral("openssl"),
                        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                         QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                         QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert},
                        30000)
                        .ok());
        tlsServer.start(QStringLiteral("openssl"),
                        {QStringLiteral("s_server"), QStringLiteral("-quiet"), QStringLiteral("-www"),
                         QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-cert"),
                         cert, QStringLiteral("-key"), key});
        QVERIFY(tlsServer.waitForStarted());
        QVERIFY(waitUntil(
                [&] {
                    QTcpSocket probe;
                    probe.connectToHost(QHostAddress::LocalHost, port);
                    return probe.waitForConnected(200);
                },
                10000));
        serviceUrl.setScheme(QStringLiteral("https"));
    } else {
        // An address of the documentation range that this network namespace has no route to
        // (the test command's own has only its loopback): the connection fails at once and
        // nothing leaves the machine. Anywhere else the test does not run.
        const QString unrouted = QStringLiteral("198.51.100.7");
        if (runTool(QStringLiteral("ip"),
                    {QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("get"), unrouted})
                    .ok())
            QSKIP("this network has a route: the test needs a network namespace with none");
        serviceUrl.setHost(unrouted);
    }
    QVERIFY(client.tarvik.start(serviceUrl));
    client.window = client.tarvik.waitForWindow(QStringLiteral("未连接到服务"), 60000);
    QVERIFY2(client.window != 0, "no page telling that the service cannot be reached");
    const QByteArray said = "service not reachable (" + reason.toLatin1() + ")";
    QVERIFY2(waitUntil([&] { return client.tarvik.output().contains(said); }, 10000),
             client.tarvik.output().constData());
    if (tlsServer.state() != QProcess::NotRunning) {
        tlsServer.kill();
        tlsServer.waitForFinished();
    }
}

QTEST_GUILESS_MAIN(E2eRecovery)
#include "tst_e2e_recovery.moc"
