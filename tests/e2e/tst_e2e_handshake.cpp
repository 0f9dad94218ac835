// What the page hears from the client after it has loaded.
#include "ClientUnderTest.h"
#include "TarvikConfig.h"

#include <QtTest>

// Starts the client with different stored settings and compares the calls the loaded page
// receives, as a complete list in order. The settings are written before the client starts, and
// the list is collected once the version call has been seen.
class E2eHandshake : public QObject
{
    Q_OBJECT
private slots:
    void afterLoad_data();
    void afterLoad();
};

void E2eHandshake::afterLoad_data()
{
    // An invalid QVariant means that the setting is not written at all, so the client's default
    // applies.
    QTest::addColumn<QVariant>("isSysNotice");
    QTest::addColumn<QVariant>("allowSavePassword");
    QTest::addColumn<QStringList>("expected");

    // The version macro is a string literal that the compiler joins with its neighbours; the
    // escaped quotes belong to the expected text.
    const QString version = QStringLiteral("setClientVersionInHtml(\"" TARVIK_VERSION "\")");
    const QString notices = QStringLiteral("enableWebNotice(true)");
    const QString saving = QStringLiteral("enableSaveLoginInfoInHtml(true)");
    QTest::newRow("first start, nothing stored") << QVariant() << QVariant() << QStringList {version, notices, saving};
    QTest::newRow("both stored true") << QVariant(true) << QVariant(true) << QStringList {version, notices, saving};
    // A setting that is off drops its call from the list; no call with false is expected.
    QTest::newRow("notices off") << QVariant(false) << QVariant(true) << QStringList {version, saving};
    QTest::newRow("saving off") << QVariant(true) << QVariant(false) << QStringList {version, notices};
    QTest::newRow("both off") << QVariant(false) << QVariant(false) << QStringList {version};
}

void E2eHandshake::afterLoad()
{
    QFETCH(QVariant, isSysNotice);
    QFETCH(QVariant, allowSavePassword);
    QFETCH(QStringList, expected);

    ClientUnderTest client;
    QVERIFY(client.startService());
    // QVariant(false) is valid, so a stored false is written and stays distinct from nothing
    // stored.
    if (isSysNotice.isValid())
        client.home.writeSettings(QStringLiteral("GeneralSettings"), QStringLiteral("isSysNotice"), isSysNotice);
    if (allowSavePassword.isValid())
        client.home.writeSettings(QStringLiteral("OtherSettings"), QStringLiteral("allowSavePassword"),
                                  allowSavePassword);
    QVERIFY(client.startClient());
    QVERIFY(client.service.waitForEvent(QStringLiteral("setClientVersionInHtml"), 30000,
                                        fromClient(client.mainPage.clientId)));

    // The whole list is compared, so an extra, repeated or reordered call fails too.
    QCOMPARE(client.signalsUntilRoundTrip(client.mainPage), expected);
}

QTEST_GUILESS_MAIN(E2eHandshake)
#include "tst_e2e_handshake.moc"
