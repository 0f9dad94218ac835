// Start-up work that waits for the first page: real views on pages served from loopback.
#include "TestSupport.h"
#include "page/AfterFirstLoad.h"
#include "qcefview/QCefConfig.h"
#include "qcefview/QCefContext.h"
#include "qcefview/QCefView.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

// Covers the four ways runAfterFirstLoad() can end: the load end, the time limit, no view, and a
// context that is gone.
class AfterFirstLoadTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_server.addPage("/", "<html><head><title>Main page</title></head><body>main</body></html>");
        // Accepts connections and never answers: a load that does not end.
        QVERIFY(m_silent.listen(QHostAddress::LocalHost));
        // Taking the sockets without replying leaves the connections open, so the browser keeps
        // waiting and gets no error.
        connect(&m_silent, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_silent.nextPendingConnection())
                socket->setParent(&m_silent);
        });
        QCefConfig config;
        config.setCachePath(m_home.path() + QStringLiteral("/cache"));
        m_context = std::make_unique<QCefContext>(qApp, 0, nullptr, &config);
    }
    // The views are locals of the tests, so they are gone by the time the context ends.
    void cleanupTestCase() { m_context.reset(); }

    void runsOnceAtTheFirstLoadEnd()
    {
        QCefView view(QString(), nullptr);
        QObject context;
        int runs = 0;
        int loadEndsSeen = -1;
        int loadEnds = 0;
        // The limit of 60000 ms is far off, so a run seen here comes from the load end and not
        // from the timer.
        runAfterFirstLoad(
                &view, &context,
                [&] {
                    ++runs;
                    loadEndsSeen = loadEnds;
                },
                60000);
        // Connected after the work on purpose: Qt calls slots in connection order, so the work
        // still sees a count of 0.
        connect(&view, &QCefView::loadEnd, &context, [&] { ++loadEnds; });
        QCOMPARE(runs, 0);
        view.navigateToUrl(m_server.url("/").toString());
        QVERIFY(waitForLoad(&view) >= 0);
        QCOMPARE(runs, 1);
        QCOMPARE(loadEndsSeen, 0); // at the load end, before what was connected after it
        // A reload brings a second load end, which must not start the work again.
        view.browserReload();
        QVERIFY(waitForLoad(&view) >= 0);
        QCOMPARE(runs, 1);
    }

    void aLoadThatDoesNotEndHoldsTheWorkBackNoLonger()
    {
        QCefView view(QString(), nullptr);
        bool loadEnded = false;
        connect(&view, &QCefView::loadEnd, this, [&] { loadEnded = true; });
        int runs = 0;
        runAfterFirstLoad(
                &view, this, [&] { ++runs; }, 500);
        view.navigateToUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_silent.serverPort()));
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 10000);
        // Shows that the 500 ms limit started the work, not a load end.
        QVERIFY(!loadEnded);
        // Stopping the load may bring a late load end, and the count has to stay at 1 even then.
        view.browserStopLoad();
        QTest::qWait(300);
        QCOMPARE(runs, 1);
    }

    void withoutAViewTheWorkRunsAtOnceFromTheEventLoop()
    {
        int runs = 0;
        runAfterFirstLoad(nullptr, this, [&] { ++runs; });
        // Still 0 right after the call: the work is posted to the event loop and not run inside
        // the call.
        QCOMPARE(runs, 0);
        QTRY_COMPARE(runs, 1);
    }

    void neverRunsOnceItsContextIsGone()
    {
        QCefView view(QString(), nullptr);
        int runs = 0;
        auto context = std::make_unique<QObject>();
        runAfterFirstLoad(
                &view, context.get(), [&] { ++runs; }, 300);
        // Destroyed before either trigger can fire. The load end and then the 300 ms limit both
        // pass below without a run.
        context.reset();
        view.navigateToUrl(m_server.url("/").toString());
        QVERIFY(waitForLoad(&view) >= 0);
        QTest::qWait(500); // past the fallback as well
        QCOMPARE(runs, 0);
    }

private:
    QTemporaryDir m_home;
    LoopbackServer m_server;
    QTcpServer m_silent;
    std::unique_ptr<QCefContext> m_context;
};

QCEFVIEW_TEST_MAIN(AfterFirstLoadTest)
#include "tst_after_first_load.moc"
