// Only Tarvik's own engine reaches its page bridge: a local program that is not one of its
// processes is refused at the handshake whatever Origin it sends, and with two users on one
// machine each user's page finds that user's own client.
#include "ChannelClient.h"
#include "ClientUnderTest.h"
#include "Tools.h"

#include <QtTest>

class E2ePeer : public QObject
{
    Q_OBJECT
private slots:
    void localProgramIsRefusedAtTheHandshake_data();
    void localProgramIsRefusedAtTheHandshake();
    void twoUsersEachReachTheirOwnClient();
};

namespace {

const int kLoadMs = 60000;
const QByteArray kPeerRefusal = "Refused a page-bridge connection: peer not ours";

QJsonObject callOn(const PageEvent &page, const QString &method, const QJsonArray &args)
{
    return {{QStringLiteral("clientId"), page.clientId},
            {QStringLiteral("method"), method},
            {QStringLiteral("args"), args}};
}

// The login lists that the page received, as sent.
QStringList loginListsOf(DemoService &service, const PageEvent &page)
{
    QStringList lists;
    for (const PageEvent &event : service.events(page.id)) {
        if (event.clientId == page.clientId && event.name == QLatin1String("recvLoginInfoInHtml"))
            lists << event.args.at(0).toString();
    }
    return lists;
}

} // namespace

void E2ePeer::localProgramIsRefusedAtTheHandshake_data()
{
    QTest::addColumn<QByteArray>("origin"); // "service" stands for the service's own origin
    QTest::newRow("the service's exact origin") << QByteArray("service");
    QTest::newRow("no origin") << QByteArray();
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("foreign origin") << QByteArray("https://evil.example");
}

void E2ePeer::localProgramIsRefusedAtTheHandshake()
{
    QFETCH(QByteArray, origin);
    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    if (origin == "service")
        origin = client.service.origin();

    // This test program is Tarvik's parent, not one of its processes.
    const int attempts = 100;
    int accepted = 0;
    for (int i = 0; i < attempts; ++i) {
        ChannelClient stranger;
        if (stranger.open(client.bridgePort(), origin))
            ++accepted;
        stranger.close();
    }
    QCOMPARE(accepted, 0);
    // One line per refusal, with its reason and nothing of the request.
    QVERIFY(waitUntil([&] { return client.tarvik.errorOutput().count(kPeerRefusal) >= attempts; }, 10000));
    QTest::qWait(200);
    QCOMPARE(client.tarvik.errorOutput().count(kPeerRefusal), attempts);
    if (!origin.isEmpty() && origin != "null")
        QVERIFY(!client.tarvik.errorOutput().contains(origin));

    // The main page inside Tarvik still connects and gets its handshake.
    QVERIFY(client.service.runCommand({{QStringLiteral("clientId"), client.mainPage.clientId},
                                       {QStringLiteral("action"), QStringLiteral("reload")}}));
    const auto reloaded = client.service.waitForEvent(QStringLiteral("bridge:connected"), kLoadMs,
                                                      [&](const PageEvent &e) { return e.id > client.mainPage.id; });
    QVERIFY(reloaded);
    QCOMPARE(reloaded->args.at(0).toInt(), int(client.bridgePort()));
    QVERIFY(client.service.waitForEvent(QStringLiteral("setClientVersionInHtml"), kLoadMs,
                                        fromClient(reloaded->clientId)));
}

void E2ePeer::twoUsersEachReachTheirOwnClient()
{
    // One machine, one loopback, one service; two users with their own homes, settings and
    // runtime folders, so the second is not handed over to the first as a second start.
    ClientUnderTest first;
    QVERIFY(first.startService());
    QVERIFY(first.startClient());
    QCOMPARE(int(first.bridgePort()), 34667);

    TarvikHome secondHome;
    QVERIFY(secondHome.isValid());
    TarvikProcess second(secondHome);
    QVERIFY(second.start(first.service.baseUrl()));
    QVERIFY(second.waitForWindow(QStringLiteral("塔维克"), kLoadMs));
    // Its page tries 34667 first, is refused there by the first user's client and goes on.
    const auto secondPage
            = first.service.waitForEvent(QStringLiteral("bridge:connected"), kLoadMs, [&](const PageEvent &e) {
                  return e.page == QLatin1String("/") && e.clientId != first.mainPage.clientId;
              });
    QVERIFY2(secondPage, "the second user's page did not connect");
    QCOMPARE(secondPage->args.at(0).toInt(), 34767);
    QVERIFY(first.tarvik.errorOutput().contains(kPeerRefusal));

    QVERIFY(first.service.runCommand(callOn(first.mainPage, QStringLiteral("saveLoginInfoFromHtml"),
                                            {QStringLiteral("13800000001"), QStringLiteral("first-secret")})));
    QVERIFY(first.service.runCommand(callOn(*secondPage, QStringLiteral("saveLoginInfoFromHtml"),
                                            {QStringLiteral("13900000002"), QStringLiteral("second-secret")})));
    // A round trip on each page, so everything the clients sent them has arrived.
    first.signalsUntilRoundTrip(first.mainPage);
    first.signalsUntilRoundTrip(*secondPage);

    QCOMPARE(loginListsOf(first.service, first.mainPage),
             QStringList {QStringLiteral(R"([{"password":"first-secret","telephone":"13800000001"}])")});
    QCOMPARE(loginListsOf(first.service, *secondPage),
             QStringList {QStringLiteral(R"([{"password":"second-secret","telephone":"13900000002"}])")});

    // And on disk: each login in its own user's store only.
    const auto storeHolds = [](const TarvikHome &home, const char *name) {
        const ToolResult rows
                = runTool(QStringLiteral("sqlite3"),
                          {home.path(QStringLiteral(".local/share/BREVANTA/Tarvik/databases/Databases.db")),
                           QStringLiteral("select name from user")});
        return rows.ok() && rows.output.contains(name);
    };
    QVERIFY(storeHolds(first.home, "13800000001"));
    QVERIFY(!storeHolds(first.home, "13900000002"));
    QVERIFY(storeHolds(secondHome, "13900000002"));
    QVERIFY(!storeHolds(secondHome, "13800000001"));
}

QTEST_GUILESS_MAIN(E2ePeer)
#include "tst_e2e_peer.moc"
