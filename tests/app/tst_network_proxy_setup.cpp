// The proxy page's settings as Qt Network's application proxy.
#include "core/AppSettings.h"
#include "core/NetworkProxySetup.h"

#include <QNetworkProxyFactory>
#include <QtTest>

namespace {

// Sets the six proxy fields and leaves the other settings at their defaults. In the rows below,
// mode 0 is no proxy, 1 the system's and 2 manual; type 0 is HTTP and 1 SOCKS5.
AppSettings settingsOf(int mode, int type, const QString &host, int port, const QString &user, const QString &password)
{
    AppSettings settings;
    settings.proxyMode = mode;
    settings.proxyType = type;
    settings.proxyHost = host;
    settings.proxyPort = port;
    settings.proxyUsername = user;
    settings.proxyPassword = password;
    return settings;
}

// Asks the factory which proxies apply to a URL, so the answer reflects whatever is in force in
// the process, system configuration or application proxy. The first entry is the preferred one. An
// empty list gives a default-constructed proxy, whose type is DefaultProxy and so matches none of
// the types expected by the callers.
QNetworkProxy proxyForUrl(const char *url)
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl(url)));
    return proxies.isEmpty() ? QNetworkProxy() : proxies.first();
}

} // namespace

// Each _data slot supplies the rows for the test of the same name. The choice and socksLoginNote
// tests only look at returned values, while the two environment tests change process-wide state,
// namely environment variables and Qt's proxy setup, and end by applying mode 0 and unsetting the
// variables.
class TestNetworkProxySetup : public QObject
{
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
    void systemModeFollowsEnvironment();
    void manualModeIgnoresEnvironment_data();
    void manualModeIgnoresEnvironment();
    void socksLoginNote_data();
    void socksLoginNote();
};

// The first six columns are the settings put in, the last six the choice expected. Each row must
// stream its values in this order and with these types.
void TestNetworkProxySetup::choice_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("useSystem");
    QTest::addColumn<int>("proxyType");
    QTest::addColumn<QString>("proxyHost");
    QTest::addColumn<int>("proxyPort");
    QTest::addColumn<QString>("proxyUser");
    QTest::addColumn<QString>("proxyPassword");

    // Stored as int because the proxyType column is int; Qt Test checks the type of each streamed
    // value against its column.
    const int none = QNetworkProxy::NoProxy;
    const int http = QNetworkProxy::HttpProxy;
    const int socks = QNetworkProxy::Socks5Proxy;
    // The fields of a mode that does not use them are left over from an earlier choice.
    QTest::newRow("no proxy") << 0 << 0 << "proxy.example" << 3128 << "u"
                              << "p" << false << none << "" << 0 << ""
                              << "";
    // DefaultProxy is the type of a QNetworkProxy that was never filled in. The row has type 1 and
    // a full address, so it would show a leak of the manual fields into the system choice.
    QTest::newRow("system") << 1 << 1 << "proxy.example" << 3128 << "u"
                            << "p" << true << int(QNetworkProxy::DefaultProxy) << "" << 0 << ""
                            << "";
    QTest::newRow("manual http") << 2 << 0 << "proxy.example" << 3128 << ""
                                 << "" << false << http << "proxy.example" << 3128 << ""
                                 << "";
    QTest::newRow("manual http with login") << 2 << 0 << "10.0.0.8" << 8080 << "anna"
                                            << "s3cret" << false << http << "10.0.0.8" << 8080 << "anna"
                                            << "s3cret";
    QTest::newRow("manual socks5") << 2 << 1 << "socks.example" << 1080 << ""
                                   << "" << false << socks << "socks.example" << 1080 << ""
                                   << "";
    QTest::newRow("manual socks5 with login") << 2 << 1 << "socks.example" << 1080 << "anna"
                                              << "s3cret" << false << socks << "socks.example" << 1080 << "anna"
                                              << "s3cret";
    // The blanks around the host must be gone from the result.
    QTest::newRow("host with blanks") << 2 << 0 << " proxy.example " << 3128 << ""
                                      << "" << false << http << "proxy.example" << 3128 << ""
                                      << "";
    // A password counts only together with a user: "p" goes in and an empty password is expected.
    QTest::newRow("password without user") << 2 << 0 << "proxy.example" << 3128 << ""
                                           << "p" << false << http << "proxy.example" << 3128 << ""
                                           << "";
    // A manual proxy without a usable address falls back to NoProxy with all fields empty, not to
    // a half-filled proxy. The two port rows below expect the same.
    QTest::newRow("no host") << 2 << 0 << "" << 3128 << ""
                             << "" << false << none << "" << 0 << ""
                             << "";
    QTest::newRow("port 0 (not a number in the form)") << 2 << 0 << "proxy.example" << 0 << ""
                                                       << "" << false << none << "" << 0 << ""
                                                       << "";
    // QNetworkProxy keeps its port in 16 bits, where 70000 would turn into 4464; the range must
    // therefore be checked before the value is narrowed.
    QTest::newRow("port above 65535") << 2 << 0 << "proxy.example" << 70000 << ""
                                      << "" << false << none << "" << 0 << ""
                                      << "";
    // A mode outside 0 to 2 is treated as no proxy, even with a complete address.
    QTest::newRow("unknown mode") << 7 << 0 << "proxy.example" << 3128 << ""
                                  << "" << false << none << "" << 0 << ""
                                  << "";
}

void TestNetworkProxySetup::choice()
{
    QFETCH(int, mode);
    QFETCH(int, type);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, password);

    const NetworkProxySetup::Choice choice
            = NetworkProxySetup::choiceFor(settingsOf(mode, type, host, port, user, password));
    QTEST(choice.useSystem, "useSystem");
    // The casts bring the enum here, and the quint16 port below, to the int type of their columns,
    // which QTEST needs for its comparison.
    QTEST(int(choice.proxy.type()), "proxyType");
    QTEST(choice.proxy.hostName(), "proxyHost");
    QTEST(int(choice.proxy.port()), "proxyPort");
    QTEST(choice.proxy.user(), "proxyUser");
    QTEST(choice.proxy.password(), "proxyPassword");
}

void TestNetworkProxySetup::systemModeFollowsEnvironment()
{
    qputenv("http_proxy", "http://10.20.30.40:3128");
    qputenv("no_proxy", "intranet.example");
    NetworkProxySetup::apply(settingsOf(1, 0, QString(), 80, QString(), QString()));
    QVERIFY(QNetworkProxyFactory::usesSystemConfiguration());
    const QNetworkProxy proxy = proxyForUrl("http://service.example/");
    QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
    QCOMPARE(proxy.hostName(), QStringLiteral("10.20.30.40"));
    QCOMPARE(proxy.port(), quint16(3128));
    // A host listed in no_proxy is reached directly although http_proxy is set.
    QCOMPARE(proxyForUrl("http://intranet.example/").type(), QNetworkProxy::NoProxy);

    // Back to no proxy: the environment no longer counts.
    NetworkProxySetup::apply(settingsOf(0, 0, QString(), 80, QString(), QString()));
    QVERIFY(!QNetworkProxyFactory::usesSystemConfiguration());
    QCOMPARE(proxyForUrl("http://service.example/").type(), QNetworkProxy::NoProxy);
    // Unset only after the last check: with the variables still present, the NoProxy result shows
    // that they are being ignored.
    qunsetenv("http_proxy");
    qunsetenv("no_proxy");
}

void TestNetworkProxySetup::manualModeIgnoresEnvironment_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("expected");
    QTest::newRow("http") << 0 << int(QNetworkProxy::HttpProxy);
    QTest::newRow("socks5") << 1 << int(QNetworkProxy::Socks5Proxy);
}

void TestNetworkProxySetup::manualModeIgnoresEnvironment()
{
    QFETCH(int, type);
    // The environment names a different host and port from the manual settings below, so the
    // comparisons tell which of the two is in force.
    qputenv("http_proxy", "http://10.20.30.40:3128");
    // From the system mode to the manual one: the system factory must not stay in force.
    NetworkProxySetup::apply(settingsOf(1, 0, QString(), 80, QString(), QString()));
    NetworkProxySetup::apply(settingsOf(2, type, QStringLiteral("proxy.example"), 8080, QStringLiteral("anna"),
                                        QStringLiteral("s3cret")));
    QVERIFY(!QNetworkProxyFactory::usesSystemConfiguration());
    const QNetworkProxy proxy = proxyForUrl("http://service.example/");
    QTEST(int(proxy.type()), "expected");
    QCOMPARE(proxy.hostName(), QStringLiteral("proxy.example"));
    QCOMPARE(proxy.port(), quint16(8080));
    QCOMPARE(proxy.user(), QStringLiteral("anna"));
    QCOMPARE(proxy.password(), QStringLiteral("s3cret"));
    // The proxy found for the URL is the application proxy itself, with type, address and login
    // all equal.
    QCOMPARE(QNetworkProxy::applicationProxy(), proxy);
    // Takes the manual proxy out of force again, since it would otherwise outlive this test in the
    // process.
    NetworkProxySetup::apply(settingsOf(0, 0, QString(), 80, QString(), QString()));
    qunsetenv("http_proxy");
}

// The login counts as missed only when manual mode, SOCKS5 and a user name that is not blank come
// together; each false row breaks one or more of these conditions.
void TestNetworkProxySetup::socksLoginNote_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("missed");
    QTest::newRow("socks5 with user") << 2 << 1 << "anna" << true;
    QTest::newRow("socks5 without user") << 2 << 1 << "" << false;
    // Two blanks count as no user, so the name has to be trimmed before it is tested for being
    // empty.
    QTest::newRow("socks5, blank user") << 2 << 1 << "  " << false;
    QTest::newRow("http with user") << 2 << 0 << "anna" << false;
    // Type and user are left over from a manual setup; outside mode 2 they must not raise the
    // note.
    QTest::newRow("system mode, socks5 fields left") << 1 << 1 << "anna" << false;
    QTest::newRow("no proxy, socks5 fields left") << 0 << 1 << "anna" << false;
}

// The password plays no part: the decision rests on mode, type and user alone.
void TestNetworkProxySetup::socksLoginNote()
{
    QFETCH(int, mode);
    QFETCH(int, type);
    QFETCH(QString, user);
    QTEST(NetworkProxySetup::engineMissesLogin(mode, type, user), "missed");
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestNetworkProxySetup)
#include "tst_network_proxy_setup.moc"
