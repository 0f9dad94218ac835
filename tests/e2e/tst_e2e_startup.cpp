// How start-up reads the window switches and the service address, seen from outside.
#include "ClientUnderTest.h"
#include "Tools.h"

#include <QtTest>

class E2eStartup : public QObject
{
    Q_OBJECT
private slots:
    void windowMode_data();
    void windowMode();
    void invalidServiceUrl_data();
    void invalidServiceUrl();
};

namespace {

// How long a key is given to show an effect that must not come.
const int kQuietMs = 8000;
const int kLoadMs = 60000;

} // namespace

void E2eStartup::windowMode_data()
{
    QTest::addColumn<bool>("isMultiTab");
    QTest::addColumn<bool>("isBowserMultiTab");
    QTest::addColumn<bool>("ctrlTOpensTab");
    QTest::addColumn<bool>("hasAddressBar");

    QTest::newRow("mode 0: neither switch") << false << false << false << false;
    QTest::newRow("mode 1: isMultiTab") << true << false << true << false;
    QTest::newRow("mode 2: isBowserMultiTab") << false << true << true << true;
    QTest::newRow("mode 2: both switches") << true << true << true << true;
}

void E2eStartup::windowMode()
{
    QFETCH(bool, isMultiTab);
    QFETCH(bool, isBowserMultiTab);
    QFETCH(bool, ctrlTOpensTab);
    QFETCH(bool, hasAddressBar);

    ClientUnderTest client;
    QVERIFY(client.startService());
    const QString general = QStringLiteral("GeneralSettings");
    client.home.writeSettings(general, QStringLiteral("isMultiTab"), isMultiTab);
    client.home.writeSettings(general, QStringLiteral("isBowserMultiTab"), isBowserMultiTab);
    QVERIFY(client.startClient());
    const PageEvent first = client.mainPage;

    // Ctrl+T: a new tab at the home address, whose page connects of its own.
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("ctrl+t")));
    const auto newTab = client.service.waitForEvent(
            QStringLiteral("bridge:connected"), ctrlTOpensTab ? kLoadMs : kQuietMs, [&](const PageEvent &event) {
                return event.page == QLatin1String("/") && event.clientId != first.clientId;
            });
    QCOMPARE(bool(newTab), ctrlTOpensTab);

    // Ctrl+L, an address and Return: the current tab goes there through the address bar.
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("ctrl+l")));
    QVERIFY(xwin::typeText(client.service.url(QStringLiteral("/page2")).toString()));
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("Return")));
    const auto page2 = client.service.waitForEvent(
            QStringLiteral("bridge:connected"), hasAddressBar ? kLoadMs : kQuietMs, onPage(QStringLiteral("/page2")));
    QCOMPARE(bool(page2), hasAddressBar);

    // The first tab kept its page whatever happened in the current one.
    QVERIFY(client.service.runCommand({{QStringLiteral("clientId"), first.clientId},
                                       {QStringLiteral("method"), QStringLiteral("setNoReadMsgCount")},
                                       {QStringLiteral("args"), QJsonArray {0}}}));
    if (hasAddressBar && ctrlTOpensTab) {
        // It was the new tab that navigated: its page is gone and takes no command.
        QVERIFY(!client.service.runCommand(
                {{QStringLiteral("clientId"), newTab->clientId}, {QStringLiteral("action"), QStringLiteral("reload")}},
                kQuietMs));
    }
    QVERIFY(client.tarvik.isRunning());
}

void E2eStartup::invalidServiceUrl_data()
{
    QTest::addColumn<QString>("serviceUrl");

    QTest::newRow("not a url") << QStringLiteral("not a url");
    QTest::newRow("ftp scheme") << QStringLiteral("ftp://x/");
    QTest::newRow("http without host") << QStringLiteral("http:///tarvik/");
}

void E2eStartup::invalidServiceUrl()
{
    QFETCH(QString, serviceUrl);

    TarvikHome home;
    QVERIFY(home.isValid());
    TarvikProcess tarvik(home);
    tarvik.setEnv(QStringLiteral("TARVIK_SERVICE_URL"), serviceUrl);
    QVERIFY(tarvik.start(QUrl()));

    QList<xwin::Window> windows;
    QVERIFY(waitUntil(
            [&] {
                windows += xwin::windowsOf(tarvik.pid());
                return !tarvik.isRunning();
            },
            30000, 20));
    QVERIFY2(windows.isEmpty(), "Tarvik made a window although it cannot reach its service");
    QVERIFY(tarvik.exitCode() > 0);
    const QString message = QString::fromUtf8(tarvik.errorOutput());
    QVERIFY2(message.contains(serviceUrl), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("TARVIK_SERVICE_URL")), qPrintable(message));
}

QTEST_GUILESS_MAIN(E2eStartup)
#include "tst_e2e_startup.moc"
