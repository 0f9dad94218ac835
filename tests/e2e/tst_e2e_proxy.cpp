// Tarvik behind a proxy: the embedded browser's pages and the client's own manifest request
// reach the service through real proxies (tinyproxy for HTTP, microsocks for SOCKS5). Neither
// Chromium nor Qt proxies a loopback address, so the service gets a name of its own in a
// private /etc/hosts; the proxies connect out from 127.0.0.2, which tells the service a
// request that came through them from a direct one (from 127.0.0.1).

#include "ClientUnderTest.h"
#include "PrivateMounts.h"
#include "Tools.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kServiceName = QStringLiteral("tarvik-service.test");
const QString kProxyOut = QStringLiteral("127.0.0.2");
const QString kDirect = QStringLiteral("127.0.0.1");
const QString kUser = QStringLiteral("anna");
const QString kPassword = QStringLiteral("Pr0xy-pass");
const QString kLoginBoxTitle = QStringLiteral("代理服务器登录");
const int kWaitMs = 60000;

enum ProxyKind { NoProxyServer, HttpServer, SocksServer };

quint16 freePort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

// One proxy server on 127.0.0.1, stopped by the destructor.
class ProxyServer
{
public:
    ~ProxyServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(ProxyKind kind, bool withLogin)
    {
        m_port = freePort();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        if (kind == HttpServer) {
            QFile config(m_dir.filePath(QStringLiteral("tinyproxy.conf")));
            if (!config.open(QIODevice::WriteOnly))
                return false;
            QByteArray text = "Port " + QByteArray::number(m_port) + "\nListen 127.0.0.1\nBind " + kProxyOut.toLatin1()
                              + "\nTimeout 60\nMaxClients 50\nAllow 127.0.0.1\nLogLevel Info\n";
            if (withLogin)
                text += "BasicAuth " + kUser.toLatin1() + " " + kPassword.toLatin1() + "\n";
            config.write(text);
            config.close();
            m_process.start(QStringLiteral("tinyproxy"),
                            {QStringLiteral("-d"), QStringLiteral("-c"), config.fileName()});
        } else {
            QStringList args {QStringLiteral("-i"),    QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                              QString::number(m_port), QStringLiteral("-b"),        kProxyOut};
            if (withLogin)
                args << QStringLiteral("-u") << kUser << QStringLiteral("-P") << kPassword;
            m_process.start(QStringLiteral("microsocks"), args);
        }
        return waitUntil(
                [&] {
                    QTcpSocket probe;
                    probe.connectToHost(QHostAddress::LocalHost, m_port);
                    return probe.waitForConnected(200);
                },
                10000);
    }
    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// The client's login box, filled in with the keyboard: the user name when the box does not
// know it yet (it then starts on the user name, else on the password), then the password and
// Return; an empty password presses Escape. True once that box has gone.
bool answerLoginBox(TarvikProcess &tarvik, bool userKnown, const QString &password, int timeoutMs = 30000)
{
    const xwin::Window box = tarvik.waitForWindow(kLoginBoxTitle, timeoutMs);
    if (box == 0 || !waitUntil([&] { return xwin::isViewable(box); }, 10000))
        return false;
    bool typed = true;
    if (password.isEmpty()) {
        typed = xwin::pressKeys(box, QStringLiteral("Escape"));
    } else {
        if (!userKnown)
            typed = xwin::pressKeys(box, QStringLiteral("ctrl+a")) && xwin::typeText(kUser)
                    && xwin::pressKeys(box, QStringLiteral("Tab"));
        typed = typed && xwin::pressKeys(box, QStringLiteral("ctrl+a")) && xwin::typeText(password)
                && xwin::pressKeys(box, QStringLiteral("Return"));
    }
    return typed && waitUntil([&] { return !xwin::isViewable(box); }, 10000);
}

// No login box comes up within ms.
bool noLoginBoxFor(TarvikProcess &tarvik, int ms)
{
    return !waitUntil(
            [&] {
                for (xwin::Window box : xwin::windowsOf(tarvik.pid(), kLoginBoxTitle))
                    if (xwin::isViewable(box))
                        return true;
                return false;
            },
            ms);
}

} // namespace

class E2eProxy : public QObject
{
    Q_OBJECT
public:
    explicit E2eProxy(bool hosts) : m_hosts(hosts) { }

private slots:
    void initTestCase();
    void throughProxy_data();
    void throughProxy();
    void socksLoginOnlyForOwnRequests();
    void loginBox_data();
    void loginBox();

private:
    void writeProxySettings(ClientUnderTest &client, int mode, int type, quint16 port, const QString &user,
                            const QString &password);
    QUrl serviceUrl(const ClientUnderTest &client) const;

    bool m_hosts;
};

void E2eProxy::initTestCase()
{
    if (!m_hosts)
        QSKIP("needs root for a private /etc/hosts");
    for (const char *program : {"tinyproxy", "microsocks"})
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is missing (scripts/packages.txt)").arg(QLatin1String(program))));
}

QUrl E2eProxy::serviceUrl(const ClientUnderTest &client) const
{
    QUrl url = client.service.baseUrl();
    url.setHost(kServiceName);
    return url;
}

void E2eProxy::writeProxySettings(ClientUnderTest &client, int mode, int type, quint16 port, const QString &user,
                                  const QString &password)
{
    const QString group = QStringLiteral("NetworkProxySettings");
    client.home.writeSettings(group, QStringLiteral("proxyMode"), mode);
    client.home.writeSettings(group, QStringLiteral("proxyType"), type);
    client.home.writeSettings(group, QStringLiteral("proxyHost"), QStringLiteral("127.0.0.1"));
    client.home.writeSettings(group, QStringLiteral("proxyPort"), port);
    client.home.writeSettings(group, QStringLiteral("proxyUsername"), user);
    // The store takes a clear password and seals it at the next start.
    client.home.writeSettings(group, QStringLiteral("proxyPassword"), password);
}

void E2eProxy::throughProxy_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<bool>("serverLogin");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("storedLogin");
    QTest::addColumn<QString>("noProxy"); // with http_proxy set to the proxy
    QTest::addColumn<QString>("expectedPeer");

    QTest::newRow("manual http") << int(HttpServer) << false << 2 << 0 << false << QString() << kProxyOut;
    QTest::newRow("manual http with login") << int(HttpServer) << true << 2 << 0 << true << QString() << kProxyOut;
    QTest::newRow("manual socks5") << int(SocksServer) << false << 2 << 1 << false << QString() << kProxyOut;
    QTest::newRow("system: http_proxy") << int(HttpServer) << false << 1 << 0 << false << QString() << kProxyOut;
    QTest::newRow("system: service in no_proxy")
            << int(HttpServer) << false << 1 << 0 << false << kServiceName << kDirect;
    QTest::newRow("no proxy although http_proxy is set")
            << int(HttpServer) << false << 0 << 0 << false << QString() << kDirect;
}

void E2eProxy::throughProxy()
{
    QFETCH(int, server);
    QFETCH(bool, serverLogin);
    QFETCH(int, mode);
    QFETCH(int, type);
    QFETCH(bool, storedLogin);
    QFETCH(QString, noProxy);
    QFETCH(QString, expectedPeer);

    ProxyServer proxy;
    QVERIFY(proxy.start(ProxyKind(server), serverLogin));
    ClientUnderTest client;
    QVERIFY(client.startService());
    writeProxySettings(client, mode, type, proxy.port(), storedLogin ? kUser : QString(),
                       storedLogin ? kPassword : QString());
    const QString environmentProxy = QStringLiteral("http://127.0.0.1:%1").arg(proxy.port());
    client.tarvik.setEnv(QStringLiteral("http_proxy"), environmentProxy);
    client.tarvik.setEnv(QStringLiteral("https_proxy"), environmentProxy);
    client.tarvik.setEnv(QStringLiteral("no_proxy"), noProxy);
    QVERIFY(client.tarvik.start(serviceUrl(client)));

    const auto page
            = client.service.waitForEvent(QStringLiteral("bridge:connected"), kWaitMs, onPage(QStringLiteral("/")));
    QVERIFY2(page, "the main page did not load");
    QCOMPARE(page->peer, expectedPeer);
    const auto manifest = client.service.waitForEvent(QStringLiteral("manifest:request"), kWaitMs);
    QVERIFY2(manifest, "the client did not ask for the version manifest");
    QCOMPARE(manifest->peer, expectedPeer);
}

void E2eProxy::socksLoginOnlyForOwnRequests()
{
    // The engine cannot log in to a SOCKS5 proxy; the client's own requests can.
    ProxyServer proxy;
    QVERIFY(proxy.start(SocksServer, true));
    ClientUnderTest client;
    QVERIFY(client.startService());
    writeProxySettings(client, 2, 1, proxy.port(), kUser, kPassword);
    QVERIFY(client.tarvik.start(serviceUrl(client)));

    const auto manifest = client.service.waitForEvent(QStringLiteral("manifest:request"), kWaitMs);
    QVERIFY2(manifest, "the client did not ask for the version manifest");
    QCOMPARE(manifest->peer, kProxyOut);
    QVERIFY(!client.service.waitForEvent(QStringLiteral("bridge:connected"), 2000));
}

void E2eProxy::loginBox_data()
{
    QTest::addColumn<QString>("storedUser");
    QTest::addColumn<QString>("storedPassword");
    // What the user types into each box that comes up, in turn (empty: cancels it).
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<bool>("loads");

    const QString wrong = QStringLiteral("not-the-password");
    QTest::newRow("no login stored") << QString() << QString() << QStringList {kPassword} << true;
    // The proxy answers a refused login with 401, which neither the engine nor Qt Network
    // takes for the proxy's own: the stored login is tried before the first request.
    QTest::newRow("wrong password stored") << kUser << wrong << QStringList {kPassword} << true;
    QTest::newRow("wrong password typed, then the right one")
            << kUser << wrong << QStringList {QStringLiteral("still-wrong"), kPassword} << true;
    QTest::newRow("wrong password stored, box cancelled") << kUser << wrong << QStringList {QString()} << false;
}

void E2eProxy::loginBox()
{
    QFETCH(QString, storedUser);
    QFETCH(QString, storedPassword);
    QFETCH(QStringList, typed);
    QFETCH(bool, loads);
    ProxyServer proxy;
    QVERIFY(proxy.start(HttpServer, true));
    ClientUnderTest client;
    QVERIFY(client.startService());
    writeProxySettings(client, 2, 0, proxy.port(), storedUser, storedPassword);
    QVERIFY(client.tarvik.start(serviceUrl(client)));

    bool userKnown = !storedUser.isEmpty();
    for (const QString &password : typed) {
        QVERIFY2(answerLoginBox(client.tarvik, userKnown, password, kWaitMs), "no proxy login box");
        userKnown = true;
    }
    if (!loads) {
        // A cancel fails the requests: no box after box, nothing reaches the service.
        QVERIFY(noLoginBoxFor(client.tarvik, 10000));
        QVERIFY(!client.service.waitForEvent(QStringLiteral("bridge:connected"), 0));
        QVERIFY(!client.service.waitForEvent(QStringLiteral("manifest:request"), 0));
        QVERIFY(client.tarvik.isRunning());
        return;
    }
    // The page and the client's own manifest request both use the login typed once.
    const auto page
            = client.service.waitForEvent(QStringLiteral("bridge:connected"), kWaitMs, onPage(QStringLiteral("/")));
    QVERIFY2(page, "the main page did not load after the login");
    QCOMPARE(page->peer, kProxyOut);
    const auto manifest = client.service.waitForEvent(QStringLiteral("manifest:request"), kWaitMs);
    QVERIFY2(manifest, "the client did not ask for the version manifest");
    QCOMPARE(manifest->peer, kProxyOut);
    QVERIFY(noLoginBoxFor(client.tarvik, 3000));
    // The typed password is never written out.
    QVERIFY(!client.tarvik.output().contains(kPassword.toUtf8()));
}

// The service's name, for this process and the ones it starts; false when that cannot be.
static bool privateHosts()
{
    if (!PrivateMounts::enter())
        return false;
    static QTemporaryDir dir;
    QFile hosts(dir.filePath(QStringLiteral("hosts")));
    if (!dir.isValid() || !hosts.open(QIODevice::WriteOnly))
        return false;
    hosts.write("127.0.0.1 localhost\n::1 localhost\n127.0.0.1 " + kServiceName.toLatin1() + "\n");
    hosts.close();
    return ::mount(QFile::encodeName(hosts.fileName()).constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
}

int main(int argc, char **argv)
{
    // Before the application object, while the process has one thread.
    const bool hosts = privateHosts();
    QCoreApplication app(argc, argv);
    E2eProxy test(hosts);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_proxy.moc"
