// Tarvik as a native Wayland client on a headless sway session: a second start and the
// command-line actions that the desktop's shortcuts run bring the window forward with the
// keyboard, also from another workspace, where a program cannot raise its own window.
#include "ClientUnderTest.h"
#include "SwayDesktop.h"
#include "Tools.h"

#include <QCoreApplication>
#include <QtTest>

#include <unistd.h>

class E2eSway : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!s_privateTmp)
            QSKIP("needs root: a private /tmp (mount namespace) and sway as another user");
        QVERIFY(m_sway.start());
    }
    void cleanupTestCase() { m_sway.stop(); }
    void secondStartFocusesTheWindow_data();
    void secondStartFocusesTheWindow();

private:
    bool focused(qint64 pid) const { return m_sway.windowOf(pid).value(QLatin1String("focused")).toBool(); }

    SwayDesktop m_sway;

public:
    static inline bool s_privateTmp = false;
};

void E2eSway::secondStartFocusesTheWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("findBar");

    QTest::newRow("second start") << QStringList() << false;
    QTest::newRow("Tarvik --show") << QStringList {QStringLiteral("--show")} << false;
    QTest::newRow("Tarvik --quick-search") << QStringList {QStringLiteral("--quick-search")} << true;
}

void E2eSway::secondStartFocusesTheWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, findBar);

    // Each row starts on the first workspace.
    QVERIFY(!m_sway.message({QStringLiteral("workspace"), QStringLiteral("1")}).isEmpty());
    ClientUnderTest client;
    QVERIFY(client.startService());
    m_sway.addClientEnvironment(client.tarvik);
    QVERIFY(client.tarvik.start(client.service.baseUrl()));
    QVERIFY(client.waitForMainPage());
    const qint64 pid = client.tarvik.pid();
    QVERIFY2(waitUntil([&] { return focused(pid); }, 30000),
             m_sway.message({QStringLiteral("-t"), QStringLiteral("get_tree")}).constData());
    const int fullHeight = client.mainPageHeight();
    QVERIFY(fullHeight > 0);

    // The user goes on to another workspace; the window stays shown on the first.
    QVERIFY(!m_sway.message({QStringLiteral("workspace"), QStringLiteral("2")}).isEmpty());
    QVERIFY(waitUntil([&] { return m_sway.focusedWorkspace() == QLatin1String("2") && !focused(pid); }, 10000));

    TarvikProcess second(client.home);
    m_sway.addClientEnvironment(second);
    second.setArguments(arguments);
    QVERIFY(second.start(client.service.baseUrl()));
    QVERIFY(second.waitForExit(30000));
    QCOMPARE(second.exitCode(), 0);

    QVERIFY2(waitUntil([&] { return focused(pid); }, 15000),
             m_sway.message({QStringLiteral("-t"), QStringLiteral("get_tree")}).constData());
    if (findBar)
        QVERIFY2(waitUntil([&] { return client.mainPageHeight() < fullHeight; }, 15000), "the find bar did not open");
    const QString shots = qEnvironmentVariable("TARVIK_TEST_SCREENSHOTS");
    if (!shots.isEmpty())
        m_sway.screenshot(shots
                          + QStringLiteral("/sway-%1.png")
                                    .arg(QString::fromLatin1(QTest::currentDataTag())
                                                 .replace(QLatin1Char(' '), QLatin1Char('-'))));
}

int main(int argc, char **argv)
{
    E2eSway::s_privateTmp = ::geteuid() == 0 && SwayDesktop::enterPrivateTmp();
    QCoreApplication app(argc, argv);
    E2eSway test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_sway.moc"
