#include "ChannelClient.h"
#include "ChannelFixture.h"

#include <QTest>

// Only handshakes from the main page's origin reach the channel.
class TestOrigin : public QObject
{
    Q_OBJECT
private slots:
    void handshake_data();
    void handshake();
    void followsMainPageChange();
    void withoutRecordUsesServiceUrl_data();
    void withoutRecordUsesServiceUrl();
};

void TestOrigin::handshake_data()
{
    QTest::addColumn<QString>("mainPage");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<bool>("accepted");

    const QString page = QString::fromLatin1(ChannelFixture::mainPage);
    const QString portPage = QStringLiteral("http://127.0.0.1:8080/app/login");
    QTest::newRow("same origin") << page << QByteArray("https://tarvik.example.com") << true;
    QTest::newRow("explicit default port") << page << QByteArray("https://tarvik.example.com:443") << true;
    QTest::newRow("host in capitals") << page << QByteArray("https://TARVIK.example.com") << true;
    QTest::newRow("same origin with port") << portPage << QByteArray("http://127.0.0.1:8080") << true;
    QTest::newRow("other scheme") << page << QByteArray("http://tarvik.example.com") << false;
    QTest::newRow("other host") << page << QByteArray("https://evil.example.com") << false;
    QTest::newRow("host as prefix") << page << QByteArray("https://tarvik.example.com.evil.net") << false;
    QTest::newRow("other port") << page << QByteArray("https://tarvik.example.com:8443") << false;
    QTest::newRow("port left out") << portPage << QByteArray("http://127.0.0.1") << false;
    QTest::newRow("opaque origin") << page << QByteArray("null") << false;
    QTest::newRow("origin with a path") << page << QByteArray("https://tarvik.example.com/work") << false;
    QTest::newRow("no Origin") << page << QByteArray() << false;
    QTest::newRow("main page not a web address") << QString() << QByteArray("https://tarvik.example.com") << false;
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
    QCOMPARE(client.isOpen() && client.init(), accepted);
    QCOMPARE(f.transports.size(), accepted ? 1 : 0);
    QVERIFY(!f.server->hasPendingConnections());
}

void TestOrigin::followsMainPageChange()
{
    ChannelFixture f;
    ChannelClient before;
    QVERIFY(before.open(f.port(), ChannelFixture::origin));

    f.settings.defaultMainPage = QStringLiteral("https://work.example.org:9443/home");
    ChannelClient oldOrigin;
    QVERIFY(!oldOrigin.open(f.port(), ChannelFixture::origin));
    ChannelClient newOrigin;
    QVERIFY(newOrigin.open(f.port(), "https://work.example.org:9443"));
    QVERIFY(newOrigin.init());
    QCOMPARE(f.transports.size(), 2);
}

void TestOrigin::withoutRecordUsesServiceUrl_data()
{
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("service origin") << QByteArray("https://service.example.net:7443") << true;
    QTest::newRow("main page origin of a record") << QByteArray(ChannelFixture::origin) << false;
}

void TestOrigin::withoutRecordUsesServiceUrl()
{
    QFETCH(QByteArray, origin);
    QFETCH(bool, accepted);

    qputenv("TARVIK_SERVICE_URL", "https://service.example.net:7443/team/");
    ChannelFixture f;
    setAppSettings(nullptr);
    ChannelClient client;
    QCOMPARE(client.open(f.port(), origin), accepted);
    qunsetenv("TARVIK_SERVICE_URL");
}

QTEST_GUILESS_MAIN(TestOrigin)
#include "tst_bridge_origin.moc"
