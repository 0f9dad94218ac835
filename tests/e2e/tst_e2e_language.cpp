// The language the built client starts in, chosen in the settings or by the locale: the texts
// of its windows and the languages its pages ask the service in.
#include "ClientUnderTest.h"
#include "Tools.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// Runs the built client once for each pairing of a stored language and a locale, and checks two
// things that must agree: the Accept-Language its main page is requested with and the titles of
// its own windows. The English locale is built first into m_locales, and the rows that name it
// point the client there. A last case starts the client with nothing listening at its address,
// then brings the service up on that same port.
class E2eLanguage : public QObject
{
    Q_OBJECT
    // An English locale that the C library can load (LOCPATH), as on an English desktop.
    QTemporaryDir m_locales;

private slots:
    void initTestCase();
    void startsInTheChosenLanguage_data();
    void startsInTheChosenLanguage();
    void offlinePageInEnglish();
};

// QtTest runs this before the other slots and skips them if it fails. The slash in the output path
// makes localedef write a folder there instead of adding to the system's locales.
void E2eLanguage::initTestCase()
{
    QVERIFY(m_locales.isValid());
    const ToolResult made = runTool(QStringLiteral("localedef"),
                                    {QStringLiteral("-i"), QStringLiteral("en_US"), QStringLiteral("-f"),
                                     QStringLiteral("UTF-8"), m_locales.filePath(QStringLiteral("en_US.UTF-8"))},
                                    60000);
    QVERIFY2(made.ok(), made.output.constData());
}

void E2eLanguage::startsInTheChosenLanguage_data()
{
    QTest::addColumn<int>("currentLang"); // -1: not stored
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("english");

    // A stored 2 or 1 wins over the locale, so 1 stays Chinese under en_US. With nothing stored
    // the locale decides, and a stored 0 under C gives Chinese.
    QTest::newRow("English, C") << 2 << QStringLiteral("C.UTF-8") << true;
    QTest::newRow("简体中文, en_US") << 1 << QStringLiteral("en_US.UTF-8") << false;
    QTest::newRow("first start, en_US") << -1 << QStringLiteral("en_US.UTF-8") << true;
    QTest::newRow("自动检查, C") << 0 << QStringLiteral("C.UTF-8") << false;
}

void E2eLanguage::startsInTheChosenLanguage()
{
    QFETCH(int, currentLang);
    QFETCH(QString, locale);
    QFETCH(bool, english);

    ClientUnderTest client;
    QVERIFY(client.startService());
    // Only -1 skips the write; 0 is a stored value like the others. Settings and environment must
    // be in place before startClient.
    if (currentLang >= 0)
        client.home.writeSettings(QStringLiteral("OtherSettings"), QStringLiteral("currentLang"), currentLang);
    client.tarvik.setEnv(QStringLiteral("LC_ALL"), locale);
    if (locale.startsWith(QLatin1String("en_")))
        client.tarvik.setEnv(QStringLiteral("LOCPATH"), m_locales.path());
    QVERIFY(client.startClient());

    QCOMPARE(client.mainPage.acceptLanguage, english ? QStringLiteral("en-US,en") : QStringLiteral("zh-CN"));
    // The client's own windows: 设置 (Ctrl+S) and 下载 (Ctrl+J).
    const struct
    {
        const char *keys;
        QString chinese, english;
    } windows[] = {{"ctrl+s", QStringLiteral("系统设置"), QStringLiteral("Settings")},
                   {"ctrl+j", QStringLiteral("下载"), QStringLiteral("Downloads")}};
    // The keys go to the main window each time; nothing here closes 设置 before ctrl+j is sent.
    for (const auto &window : windows) {
        QVERIFY(xwin::pressKeys(client.window, QLatin1String(window.keys)));
        const QString title = english ? window.english : window.chinese;
        const xwin::Window shown = client.tarvik.waitForWindow(title, 15000);
        QVERIFY2(shown != 0, qPrintable(title));
        QVERIFY(waitUntil([&] { return xwin::isViewable(shown); }, 15000));
        QCOMPARE(xwin::title(shown), title);
    }
}

void E2eLanguage::offlinePageInEnglish()
{
    ClientUnderTest client;
    QVERIFY(client.home.isValid());
    // Port 0 lets the system pick a free port. The listener closes with its block, so the client
    // finds nobody there, while the number is kept for the service.
    quint16 port = 0;
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        port = server.serverPort();
    }
    client.home.writeSettings(QStringLiteral("OtherSettings"), QStringLiteral("currentLang"), 2);
    QVERIFY(client.tarvik.start(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
    client.window = client.tarvik.waitForWindow(QStringLiteral("Tarvik - Not connected to the service"), 60000);
    QVERIFY2(client.window != 0, "no English page telling that the service cannot be reached");

    // It gives way to the service once that answers.
    client.service.setPort(port);
    QVERIFY(client.service.start());
    // The test triggers no reload, so the client has to try the address again on its own.
    QVERIFY2(client.service.waitForEvent(QStringLiteral("bridge:connected"), 60000, onPage(QStringLiteral("/"))),
             "the service's page did not load by itself");
    QCOMPARE(client.service.events().last().acceptLanguage, QStringLiteral("en-US,en"));
}

QTEST_GUILESS_MAIN(E2eLanguage)
#include "tst_e2e_language.moc"
