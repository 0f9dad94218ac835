// The page bridge beyond the first page: a second tab, a reloaded page, and what a stored
// "defaultMainPage" may set.
#include "ClientUnderTest.h"
#include "TarvikConfig.h"
#include "Tools.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <memory>

// Drives a real client against the demo service by sending commands to pages and waiting for the
// events they report. initTestCase() starts a shared client and opens a second tab, whose
// connection event addresses the slot calls of the next tests. The reload test then gives the main
// page a new connection and stores it in the shared client. The last two tests write a start page
// into the settings before starting clients of their own.
class E2eBridge : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void secondTabGetsNoHandshake();
    void secondTabCallsSlot_data();
    void secondTabCallsSlot();
    void reloadedPageReconnectsAndGetsHandshake();
    // Qt Test calls this after the last test wherever it is declared, so the shared client still
    // runs during the two tests below.
    void cleanupTestCase();
    void storedMainPageOfTheServiceIsLoaded();
    void storedForeignMainPageIsDropped();

private:
    QStringList openedUrls() const;

    std::unique_ptr<ClientUnderTest> m_client;
    // The connection event of the second tab; its clientId directs commands to that tab.
    PageEvent m_secondTab;
    QString m_openedFile;
};

namespace {

// An upper limit, not a pause: a wait ends as soon as its event arrives.
const int kLoadMs = 60000;

// Builds the command that makes a page call a slot of the bridge. The method may carry a signature
// to pick an overload, as in "sendMsgFromHtml(QString)" and "sendMsgFromHtml(bool)".
QJsonObject callOn(const PageEvent &page, const QString &method, const QJsonArray &args)
{
    return {{QStringLiteral("clientId"), page.clientId},
            {QStringLiteral("method"), method},
            {QStringLiteral("args"), args}};
}

} // namespace

// The tab setting and the PATH must be in place before startClient(), since the client gets its
// environment when its process starts.
void E2eBridge::initTestCase()
{
    m_client = std::make_unique<ClientUnderTest>();
    ClientUnderTest &client = *m_client;
    QVERIFY(client.startService());
    client.home.writeSettings(QStringLiteral("GeneralSettings"), QStringLiteral("isMultiTab"), true);

    // The desktop's URL handler, so that openBrowser opens nothing real.
    const QString bin = client.home.path(QStringLiteral("bin"));
    m_openedFile = client.home.path(QStringLiteral("opened.txt"));
    QVERIFY(QDir().mkpath(bin));
    QFile handler(bin + QStringLiteral("/xdg-open"));
    QVERIFY(handler.open(QIODevice::WriteOnly));
    // Appends its first argument as one line to the file that openedUrls() reads. The "%s" format
    // keeps percent signs in a URL from being taken as printf directives.
    handler.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_openedFile.toUtf8() + "'\n");
    handler.close();
    // Without the execute permission the search along PATH would pass over the script.
    QVERIFY(handler.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The folder goes in front, so this xdg-open is found before the system's; the rest of PATH
    // stays for other tools.
    client.tarvik.setEnv(QStringLiteral("PATH"), bin + QLatin1Char(':') + qEnvironmentVariable("PATH"));

    QVERIFY(client.startClient());
    QVERIFY(client.service.waitForEvent(QStringLiteral("setClientVersionInHtml"), kLoadMs,
                                        fromClient(client.mainPage.clientId)));

    // The page's target=_blank link: a new tab instead of a pop-up window.
    QVERIFY(client.service.runCommand({{QStringLiteral("clientId"), client.mainPage.clientId},
                                       {QStringLiteral("action"), QStringLiteral("click")},
                                       {QStringLiteral("selector"), QStringLiteral("#link-blank")}}));
    // The new tab's clientId is not known yet, so its page is recognised by the path.
    const auto second = client.service.waitForEvent(QStringLiteral("bridge:connected"), kLoadMs,
                                                    onPage(QStringLiteral("/page2")));
    QVERIFY2(second, "the page of the second tab did not connect");
    m_secondTab = *second;
}

// Runs before the calls below, since a signal sent in reply to a call, such as
// recvLoginInfoInHtml, could otherwise show up in the list.
void E2eBridge::secondTabGetsNoHandshake() { QCOMPARE(m_client->signalsUntilRoundTrip(m_secondTab), QStringList()); }

void E2eBridge::secondTabCallsSlot_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QJsonArray>("args");

    QTest::newRow("sendMsgFromHtml(QString)")
            << QStringLiteral("sendMsgFromHtml(QString)") << QJsonArray {QStringLiteral("第二个标签页的消息")};
    // This row comes before the delete row, so the entry for 13800000002 exists when it is
    // deleted.
    QTest::newRow("saveLoginInfoFromHtml") << QStringLiteral("saveLoginInfoFromHtml")
                                           << QJsonArray {QStringLiteral("13800000002"), QStringLiteral("mima-2")};
    QTest::newRow("deleteLoginInfoFromHtml")
            << QStringLiteral("deleteLoginInfoFromHtml") << QJsonArray {QStringLiteral("13800000002")};
    QTest::newRow("clearLoginInfoFromHtml") << QStringLiteral("clearLoginInfoFromHtml") << QJsonArray();
    QTest::newRow("setNoReadMsgCount") << QStringLiteral("setNoReadMsgCount") << QJsonArray {5};
    QTest::newRow("openBrowser") << QStringLiteral("openBrowser")
                                 << QJsonArray {QStringLiteral("https://example.org/second-tab")};
    QTest::newRow("requestLoginInfoFromHtml") << QStringLiteral("requestLoginInfoFromHtml") << QJsonArray();
    QTest::newRow("sendJsonMsgFromHtml") << QStringLiteral(
            "sendJsonMsgFromHtml") << QJsonArray {QJsonObject {{QStringLiteral("from"), QStringLiteral("second tab")}}};
    QTest::newRow("sendMsgFromHtml(bool)") << QStringLiteral("sendMsgFromHtml(bool)") << QJsonArray {true};
}

void E2eBridge::secondTabCallsSlot()
{
    QFETCH(QString, method);
    QFETCH(QJsonArray, args);
    ClientUnderTest &client = *m_client;
    const QList<PageEvent> earlier = client.service.events();
    // Events up to this id belong to earlier rows and must not pass for this call's result.
    const int since = earlier.isEmpty() ? 0 : earlier.last().id;

    // For most rows this is the whole check; only the two methods below are followed to their
    // effect.
    QVERIFY(client.service.runCommand(callOn(m_secondTab, method, args)));

    // Where the call has a visible end, it got there.
    if (method == QLatin1String("saveLoginInfoFromHtml")) {
        // Saving is answered with the login list, which must reach the tab that made the call and
        // contain the number just saved.
        const auto logins = client.service.waitForEvent(
                QStringLiteral("recvLoginInfoInHtml"), kLoadMs,
                [&](const PageEvent &event) { return event.id > since && event.clientId == m_secondTab.clientId; });
        QVERIFY(logins);
        QVERIFY2(logins->args.at(0).toString().contains(args.at(0).toString()), qPrintable(describe(*logins)));
    } else if (method == QLatin1String("openBrowser")) {
        // The handler runs as a separate process and writes its line later, so the file is polled.
        QVERIFY(waitUntil([&] { return openedUrls().contains(args.at(0).toString()); }, 15000));
    }
}

void E2eBridge::reloadedPageReconnectsAndGetsHandshake()
{
    ClientUnderTest &client = *m_client;
    // A copy, because client.mainPage is overwritten below while the old ids are still needed to
    // recognise the new connection.
    const PageEvent before = client.mainPage;
    QVERIFY(client.service.runCommand(
            {{QStringLiteral("clientId"), before.clientId}, {QStringLiteral("action"), QStringLiteral("reload")}}));
    const auto after
            = client.service.waitForEvent(QStringLiteral("bridge:connected"), kLoadMs, [&](const PageEvent &event) {
                  // The path rules out the second tab, the event id rules out earlier connections,
                  // and the differing clientId shows that the page connected anew.
                  return event.page == QLatin1String("/") && event.id > before.id && event.clientId != before.clientId;
              });
    QVERIFY2(after, "the reloaded page did not connect again");
    // From here on the shared client addresses the live page and not the connection that the
    // reload ended.
    client.mainPage = *after;
    QVERIFY(client.service.waitForEvent(QStringLiteral("setClientVersionInHtml"), kLoadMs,
                                        fromClient(after->clientId)));

    // Compares order and arguments as well as names. The version literal is joined in at compile
    // time: with "1.2" the first entry would read setClientVersionInHtml("1.2").
    QCOMPARE(
            client.signalsUntilRoundTrip(*after),
            (QStringList {QStringLiteral("setClientVersionInHtml(\"" TARVIK_VERSION "\")"),
                          QStringLiteral("enableWebNotice(true)"), QStringLiteral("enableSaveLoginInfoInHtml(true)")}));
    QVERIFY(client.tarvik.isRunning());
}

void E2eBridge::cleanupTestCase() { m_client.reset(); }

void E2eBridge::storedMainPageOfTheServiceIsLoaded()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    // Written after startService(), whose address it contains, and before the client starts and
    // reads it.
    client.home.writeSettings(QStringLiteral("OtherSettings"), QStringLiteral("defaultMainPage"),
                              client.service.url(QStringLiteral("/page2")).toString());
    // The window takes that page's title at once: wait for the page, not for the window's title.
    QVERIFY(client.tarvik.start(client.service.baseUrl()));
    const auto page = client.service.waitForEvent(QStringLiteral("bridge:connected"), kLoadMs,
                                                  onPage(QStringLiteral("/page2")));
    QVERIFY2(page, "the stored main page did not connect");
    // A slot call shows that the bridge takes calls from this page, beyond having connected.
    QVERIFY(client.service.runCommand(callOn(*page, QStringLiteral("setNoReadMsgCount"), {1})));
}

void E2eBridge::storedForeignMainPageIsDropped()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    DemoService second; // the same pages on another port: another origin
    QVERIFY(second.start());
    client.home.writeSettings(QStringLiteral("OtherSettings"), QStringLiteral("defaultMainPage"),
                              second.url(QStringLiteral("/")).toString());
    QVERIFY(client.startClientWindow());

    // The service's own page is loaded and trusted instead; the other origin never hears of it.
    const auto page
            = client.service.waitForEvent(QStringLiteral("bridge:connected"), kLoadMs, onPage(QStringLiteral("/")));
    QVERIFY2(page, "the service's own page did not connect");
    QVERIFY(client.service.runCommand(callOn(*page, QStringLiteral("setNoReadMsgCount"), {1})));
    // With a timeout of 0 this only looks at events already recorded, so it comes after the
    // service's own page has connected and answered a command.
    QVERIFY(!second.waitForEvent(QStringLiteral("bridge:connected"), 0));
    // Opened only now, so that it reads the file as the client left it.
    QSettings stored(client.home.settingsFile(), QSettings::IniFormat);
    QVERIFY(!stored.contains(QStringLiteral("OtherSettings/defaultMainPage")));
    QVERIFY(client.tarvik.isRunning());
}

// Opens the file afresh on each call, so polling sees new lines. Before the first URL there is no
// file and the list is empty; the empty piece after the last newline is dropped.
QStringList E2eBridge::openedUrls() const
{
    QFile file(m_openedFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QTEST_GUILESS_MAIN(E2eBridge)
#include "tst_e2e_bridge.moc"
