// The login page saves, gets back and deletes logins through the client.
#include "ClientUnderTest.h"
#include "TarvikConfig.h"

#include <QtTest>

namespace {

// Works on a copy of the command and adds the id of the page that is to carry it out. After a new
// load the steps have to be built with the new page.
QJsonObject onPageOf(const PageEvent &page, QJsonObject command)
{
    command.insert(QStringLiteral("clientId"), page.clientId);
    return command;
}

QJsonObject fill(const QString &selector, const QString &value)
{
    return {{QStringLiteral("action"), QStringLiteral("fill")},
            {QStringLiteral("selector"), selector},
            {QStringLiteral("value"), value}};
}

QJsonObject click(const QString &selector)
{
    return {{QStringLiteral("action"), QStringLiteral("click")}, {QStringLiteral("selector"), selector}};
}

} // namespace

class E2eLogins : public QObject
{
    Q_OBJECT
private slots:
    void rememberedLoginComesBackOnTheLoginPage();
};

void E2eLogins::rememberedLoginComesBackOnTheLoginPage()
{
    const QString version = QStringLiteral("setClientVersionInHtml(\"" TARVIK_VERSION "\")");
    const QString notices = QStringLiteral("enableWebNotice(true)");
    const QString saving = QStringLiteral("enableSaveLoginInfoInHtml(true)");
    // The raw string keeps its backslashes, so the expected text itself contains \" around each
    // name and value, just as the signal is reported.
    const QString saved = QStringLiteral(
            R"(recvLoginInfoInHtml("[{\"password\":\"口令 pass-1\",\"telephone\":\"13800138000\"}]"))");
    const QString login = QStringLiteral("/login");

    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());

    auto page = client.openPage(client.mainPage, login);
    QVERIFY(page);
    QCOMPARE(client.signalsUntilRoundTrip(*page), (QStringList {version, notices, saving}));

    // The box is clicked once on a freshly loaded page, which ticks it. The loop ends the test at
    // the first step that fails.
    for (const QJsonObject &step : {fill(QStringLiteral("#telephone"), QStringLiteral("13800138000")),
                                    fill(QStringLiteral("#password"), QStringLiteral("口令 pass-1")),
                                    click(QStringLiteral("#remember")), click(QStringLiteral("#login"))})
        QVERIFY(client.service.runCommand(onPageOf(*page, step)));
    QCOMPARE(client.signalsUntilRoundTrip(*page), (QStringList {version, notices, saving, saved}));

    page = client.openPage(*page, login);
    QVERIFY(page);
    // The same four signals as before, but on a new page: here the list comes from loading, which
    // shows that the login was stored and not merely echoed.
    QCOMPARE(client.signalsUntilRoundTrip(*page), (QStringList {version, notices, saving, saved}));

    // One login is listed, so the selector needs no telephone number.
    QVERIFY(client.service.runCommand(onPageOf(*page, click(QStringLiteral("button.delete")))));
    // The delete went out on the page's socket before this round trip; nothing answers it.
    QCOMPARE(client.signalsUntilRoundTrip(*page), (QStringList {version, notices, saving, saved}));
    page = client.openPage(*page, login);
    QVERIFY(page);
    // The deleted login is gone on the next load, and no empty list is sent in its place.
    QCOMPARE(client.signalsUntilRoundTrip(*page), (QStringList {version, notices, saving}));
}

QTEST_GUILESS_MAIN(E2eLogins)
#include "tst_e2e_logins.moc"
