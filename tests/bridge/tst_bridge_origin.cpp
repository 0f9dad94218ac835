/*
 * Opens handshakes with ChannelClient against a fresh ChannelFixture, sending a chosen origin, and
 * checks whether each is accepted. The accepted origins follow f.settings.defaultMainPage: the
 * tests set it before connecting, and two of them change it while clients are connected. The
 * table-driven slots take their rows from the matching _data slots. The last test takes the
 * settings record away, so that the service address comes from the TARVIK_SERVICE_URL environment
 * variable.
 */
#include "ChannelClient.h"
#include "ChannelFixture.h"

#include <QTest>

// Only handshakes from the service's origins reach the channel: the service address's, and the
// main page's while it is an accepted one.
class TestOrigin : public QObject
{
    Q_OBJECT
private slots:
    void handshake_data();
    void handshake();
    void followsMainPageChange();
    void movedMainPageClosesConnectionsOfTheOldOrigin();
    void withoutRecordUsesServiceUrl_data();
    void withoutRecordUsesServiceUrl();
};

void TestOrigin::handshake_data()
{
    QTest::addColumn<QString>("mainPage");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<bool>("accepted");

    const QString page = QString::fromLatin1(ChannelFixture::mainPage);
    const QString portPage = QStringLiteral("https://tarvik.example.com:8443/app/login");
    const QString foreignPage = QStringLiteral("http://127.0.0.1:8080/app/login");
    QTest::newRow("same origin") << page << QByteArray("https://tarvik.example.com") << true;
    // Port 443 is the default for https, so this is the same origin as the row above, spelled out.
    QTest::newRow("explicit default port") << page << QByteArray("https://tarvik.example.com:443") << true;
    QTest::newRow("host in capitals") << page << QByteArray("https://TARVIK.example.com") << true;
    QTest::newRow("main page on another port") << portPage << QByteArray("https://tarvik.example.com:8443") << true;
    // A main page on port 8443 adds an origin and does not replace the service's own, so both this
    // row and the one before it pass.
    QTest::newRow("service beside such a main page") << portPage << QByteArray("https://tarvik.example.com") << true;
    QTest::newRow("other scheme") << page << QByteArray("http://tarvik.example.com") << false;
    QTest::newRow("other host") << page << QByteArray("https://evil.example.com") << false;
    // The host has to match as a whole: a plain prefix comparison would let this one through.
    QTest::newRow("host as prefix") << page << QByteArray("https://tarvik.example.com.evil.net") << false;
    QTest::newRow("other port") << page << QByteArray("https://tarvik.example.com:8443") << false;
    // The origin equals the main page's here and is still refused, because the main page itself is
    // not an accepted one. The next row shows the same for the right host over plain http.
    QTest::newRow("foreign main page") << foreignPage << QByteArray("http://127.0.0.1:8080") << false;
    QTest::newRow("plain http main page on the host") << QStringLiteral("http://tarvik.example.com:8080/")
                                                      << QByteArray("http://tarvik.example.com:8080") << false;
    QTest::newRow("opaque origin") << page << QByteArray("null") << false;
    // An origin is scheme, host and port only. With a path the value is refused, although those
    // three parts match.
    QTest::newRow("origin with a path") << page << QByteArray("https://tarvik.example.com/work") << false;
    QTest::newRow("no Origin") << page << QByteArray() << false;
    QTest::newRow("no main page: the service's origin")
            << QString() << QByteArray("https://tarvik.example.com") << true;
}

void TestOrigin::handshake()
{
    QFETCH(QString, mainPage);
    QFETCH(QByteArray, origin);
    QFETCH(bool, accepted);

    ChannelFixture f;
    f.settings.defaultMainPage = mainPage;
    ChannelClient client;
    QCOMPARE(client.open(f.port(), origin), accepted);
    // init() runs only on an open connection. For a refused row the left side is false without it,
    // which is what accepted says.
    QCOMPARE(client.isOpen() && client.init(), accepted);
    QCOMPARE(f.transports.size(), accepted ? 1 : 0);
    // Whatever the outcome, nothing may stay queued in the server: an accepted socket has been
    // taken out, a refused one never gets there.
    QVERIFY(!f.server->hasPendingConnections());
}

void TestOrigin::followsMainPageChange()
{
    ChannelFixture f;
    f.settings.defaultMainPage = QStringLiteral("https://tarvik.example.com:8443/home");
    ChannelClient before;
    QVERIFY(before.open(f.port(), "https://tarvik.example.com:8443"));

    // The setting changes in place and the channel is not told, so the next handshake has to go by
    // the current value and not by one remembered from the first.
    f.settings.defaultMainPage = QStringLiteral("https://tarvik.example.com:9443/home");
    ChannelClient oldOrigin;
    QVERIFY(!oldOrigin.open(f.port(), "https://tarvik.example.com:8443"));
    ChannelClient newOrigin;
    QVERIFY(newOrigin.open(f.port(), "https://tarvik.example.com:9443"));
    QVERIFY(newOrigin.init());
    ChannelClient service;
    QVERIFY(service.open(f.port(), ChannelFixture::origin));
    // The three are before, newOrigin and service; the refused oldOrigin adds no transport.
    QCOMPARE(f.transports.size(), 3);
}

void TestOrigin::movedMainPageClosesConnectionsOfTheOldOrigin()
{
    ChannelFixture f;
    f.settings.defaultMainPage = QStringLiteral("https://tarvik.example.com:8443/home");
    ChannelClient oldPage;
    QVERIFY(oldPage.open(f.port(), "https://tarvik.example.com:8443"));
    QVERIFY(oldPage.init());
    ChannelClient servicePage;
    QVERIFY(servicePage.open(f.port(), ChannelFixture::origin));
    QVERIFY(servicePage.init());

    f.settings.defaultMainPage = QStringLiteral("https://tarvik.example.com/work/");
    // The main page has moved from port 8443 to the service's own origin, so only the service
    // origin is accepted now. The call has to sort the existing connections by that new value,
    // hence its place after the assignment.
    f.channel->closeUntrustedConnections();
    QTRY_VERIFY(!oldPage.isOpen());
    QVERIFY(servicePage.isOpen());
    // An open socket alone would not show that the channel behind it still answers, so a call is
    // made through it.
    QVERIFY(servicePage.invoke(QStringLiteral("setNoReadMsgCount"), {2}));
    QTRY_COMPARE(f.liveTransports(), 1);
}

void TestOrigin::withoutRecordUsesServiceUrl_data()
{
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<bool>("accepted");
    // The path /team/ of the service URL plays no part; its port 7443 does.
    QTest::newRow("service origin") << QByteArray("https://service.example.net:7443") << true;
    QTest::newRow("main page origin of a record") << QByteArray(ChannelFixture::origin) << false;
}

void TestOrigin::withoutRecordUsesServiceUrl()
{
    QFETCH(QByteArray, origin);
    QFETCH(bool, accepted);

    qputenv("TARVIK_SERVICE_URL", "https://service.example.net:7443/team/");
    ChannelFixture f;
    // Without a record the service URL is taken from the variable set above, and the record's main
    // page no longer counts. That is why the fixture's usual origin is refused in the second row.
    setAppSettings(nullptr);
    ChannelClient client;
    QCOMPARE(client.open(f.port(), origin), accepted);
    qunsetenv("TARVIK_SERVICE_URL");
}

QTEST_GUILESS_MAIN(TestOrigin)
#include "tst_bridge_origin.moc"
