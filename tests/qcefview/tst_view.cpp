/*
 * Runs QCefView against pages from a loopback server and compares its signals and getters with
 * what the page and the engine report. The first step creates a single QCefContext on a temporary
 * cache folder, before any view exists, and the tests share it along with the server. Each test
 * then makes its own view, loads a page and waits for the load to end before checking anything
 * else. Windows are removed after each test and the context is deleted after the last one.
 */
#include "TestSupport.h"
#include "qcefview/QCefContext.h"
#include "qcefview/QCefView.h"

#include <QTemporaryDir>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <cmath>
#include <memory>

class TestView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void reportsALoad();
    void loadEndStatus_data();
    void loadEndStatus();
    void historyAfterTwoNavigations();
    void zoomSteps_data();
    void zoomSteps();
    void devToolsOpenAndClose();
    void fullScreenRequestFromPage();
    void deleteAllCookieEmptiesThePageCookies();
    void setFocusTakesKeysIntoThePage();

private:
    std::unique_ptr<QCefView> newView();

    // Removed from disk when the test object is destroyed, which comes after cleanupTestCase() has
    // deleted the context using it.
    QTemporaryDir m_cache;
    // Deleted by hand in cleanupTestCase(). It stays null if initTestCase() fails before creating
    // it, which delete accepts.
    QCefContext *m_context = nullptr;
    LoopbackServer m_server;
};

void TestView::initTestCase()
{
    QVERIFY(m_cache.isValid());
    QCefConfig config;
    config.setCachePath(m_cache.path());
    m_context = new QCefContext(qApp, 0, nullptr, &config);

    m_server.addPage("/alpha", "<html><head><title>Alpha</title></head><body>a</body></html>");
    m_server.addPage("/beta", "<html><head><title>Beta</title></head><body>b</body></html>");
    m_server.addPage("/full", "<html><body><button id=go onclick=\"document.documentElement"
                              ".requestFullscreen()\" style=\"width:200px;height:100px\">go</button>"
                              "</body></html>");
    // Only the address with ?set writes the cookie; every load shows the cookies the script can
    // see in the title. A test can thus set the cookie once and later load the page without
    // setting it again.
    m_server.addPage("/cookie", "<html><body><script>"
                                "if (location.search == '?set') document.cookie = 'probe=1; max-age=3600';"
                                "document.title = 'cookies:' + document.cookie;"
                                "</script></body></html>");
    m_server.addPage("/input", "<html><body><input id=field>"
                               "<script>document.getElementById('field').focus()</script></body></html>");
}

void TestView::cleanupTestCase() { delete m_context; }

void TestView::cleanup()
{
    // Nothing a test opened may outlive it.
    for (QWidget *widget : QApplication::topLevelWidgets())
        delete widget;
}

// The caller owns the view. It is a local of the test function, so it is already gone when
// cleanup() deletes the remaining windows.
std::unique_ptr<QCefView> TestView::newView()
{
    auto view = std::make_unique<QCefView>(QString(), QCefSetting::defaultProfile());
    showInWindow(view.get());
    return view;
}

void TestView::reportsALoad()
{
    auto view = newView();
    // The spies are connected before the load starts, as they record only what is emitted after
    // that.
    QSignalSpy titles(view.get(), &QCefView::titleChanged);
    QSignalSpy addresses(view.get(), &QCefView::addressChanged);
    QSignalSpy progress(view.get(), &QCefView::loadingProgressChanged);
    QSignalSpy ends(view.get(), &QCefView::loadEnd);

    const QUrl url = m_server.url("/alpha");
    QCOMPARE(waitForLoad(view.get(), url), 200);

    // The title may arrive after the load has ended, hence the wait. Only the last report has to
    // match.
    QTRY_VERIFY(!titles.isEmpty() && titles.last().at(0).toString() == QLatin1String("Alpha"));
    QVERIFY(!addresses.isEmpty());
    QCOMPARE(addresses.last().at(0).toLongLong(), qint64(1));
    QCOMPARE(addresses.last().at(1).toString(), url.toString());
    QCOMPARE(view->browserGetUrl(), url.toString());
    QVERIFY(!progress.isEmpty());
    // Progress is a fraction from 0 to 1, not a percentage, and has to finish at exactly full.
    for (const QList<QVariant> &report : progress) {
        QVERIFY(report.at(0).toDouble() >= 0.0);
        QVERIFY(report.at(0).toDouble() <= 1.0);
    }
    QCOMPARE(progress.last().at(0).toDouble(), 1.0);
    QCOMPARE(ends.count(), 1);
    QVERIFY(ends.last().at(0).toLongLong() > 0);
    QCOMPARE(ends.last().at(1).toLongLong(), qint64(1));
    QCOMPARE(ends.last().at(2).toBool(), true);
}

void TestView::loadEndStatus_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("status");
    QTest::newRow("page served") << true << 200;
    QTest::newRow("nobody listens") << false << 0;
}

void TestView::loadEndStatus()
{
    QFETCH(bool, reachable);
    QFETCH(int, status);
    QUrl url = m_server.url("/alpha");
    // Listening and closing again yields a port that was free a moment ago, so the connection
    // finds nobody there. With no HTTP answer there is no status code, and 0 is expected instead.
    if (!reachable) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        url.setPort(probe.serverPort());
        probe.close();
    }
    auto view = newView();
    QCOMPARE(waitForLoad(view.get(), url), status);
}

void TestView::historyAfterTwoNavigations()
{
    auto view = newView();
    QSignalSpy states(view.get(), &QCefView::loadingStateChanged);
    QCOMPARE(waitForLoad(view.get(), m_server.url("/alpha")), 200);
    QCOMPARE(waitForLoad(view.get(), m_server.url("/beta")), 200);

    QVERIFY(!states.isEmpty());
    const qint64 browserId = states.first().at(0).toLongLong();
    for (const QList<QVariant> &state : states)
        QCOMPARE(state.at(0).toLongLong(), browserId);
    // The loading flag is argument 1, followed by whether the view can go back and whether it can
    // go forward. After /alpha and /beta the final report is false, true, false: idle, with a page
    // behind and none ahead.
    QVERIFY(std::any_of(states.cbegin(), states.cend(),
                        [](const QList<QVariant> &state) { return state.at(1).toBool(); }));
    QCOMPARE(states.last().at(1).toBool(), false);
    QCOMPARE(states.last().at(2).toBool(), true);
    QCOMPARE(states.last().at(3).toBool(), false);

    // Cleared so that last() below can only come from going back. On /alpha the two history flags
    // must have swapped.
    states.clear();
    view->browserGoBack();
    // Called without a URL, it waits for the load that browserGoBack() has begun.
    QCOMPARE(waitForLoad(view.get()), 200);
    QCOMPARE(view->browserGetUrl(), m_server.url("/alpha").toString());
    QCOMPARE(states.last().at(1).toBool(), false);
    QCOMPARE(states.last().at(2).toBool(), false);
    QCOMPARE(states.last().at(3).toBool(), true);
    QVERIFY(view->browserCanGoForward());

    view->browserGoForward();
    QCOMPARE(waitForLoad(view.get()), 200);
    QCOMPARE(view->browserGetUrl(), m_server.url("/beta").toString());
}

void TestView::zoomSteps_data()
{
    QTest::addColumn<QVector<double>>("steps");
    QTest::addColumn<double>("factor");
    // Steps add up to a level, and the factor is 1.2 to the power of that level. One step of 0.5
    // gives about 1.095; in, in and out again also ends at level 0.5 and so at the same factor.
    QTest::newRow("one step in") << QVector<double> {0.5} << std::pow(1.2, 0.5);
    QTest::newRow("one step out") << QVector<double> {-0.5} << std::pow(1.2, -0.5);
    QTest::newRow("in then out") << QVector<double> {0.5, 0.5, -0.5} << std::pow(1.2, 0.5);
    // Thirty steps of 0.5 would reach level 15 and a factor of about 15.4, so the limit of 5
    // applies. In the other direction 1.2 to the power of -15 is about 0.065, held at 0.25.
    QTest::newRow("capped at 5") << QVector<double>(30, 0.5) << 5.0;
    QTest::newRow("floored at 0.25") << QVector<double>(30, -0.5) << 0.25;
    // Steps beyond the cap must not be saved up. One step out from 5 gives about 4.56; had the
    // level kept growing to 15, the step would lead to 14.5 and the factor would still be stuck at
    // 5.
    QTest::newRow("back from the cap") << (QVector<double>(30, 0.5) << -0.5) << 5.0 / std::pow(1.2, 0.5);
}

void TestView::zoomSteps()
{
    QFETCH(QVector<double>, steps);
    QFETCH(double, factor);
    auto view = newView();
    QCOMPARE(waitForLoad(view.get(), m_server.url("/alpha")), 200);
    for (double step : steps)
        view->browserSetZoomLevel(step);
    // The view's own value and the engine's are both compared, so neither can drift from the
    // other. The tolerance absorbs rounding over up to 31 steps.
    QVERIFY(qAbs(view->zoomFactor() - factor) < 1e-6);
    QVERIFY(qAbs(view->enginePage()->zoomFactor() - factor) < 1e-6);
    view->browserResetZoomLevel();
    QCOMPARE(view->zoomFactor(), 1.0);
}

void TestView::devToolsOpenAndClose()
{
    auto view = newView();
    QCOMPARE(waitForLoad(view.get(), m_server.url("/alpha")), 200);
    const int windowsBefore = QApplication::topLevelWidgets().size();

    view->browserShowDevTools(0, 0);
    QVERIFY(view->isDevToolsOpen());
    QWebEnginePage *devToolsPage = view->enginePage()->devToolsPage();
    QVERIFY(devToolsPage);
    QWidget *window = devToolsPage->view();
    QVERIFY(window && window->isWindow() && window->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY_WITH_TIMEOUT(devToolsPage->url().scheme() == QLatin1String("devtools"), 10000);

    // Opening again while the tools are open must reuse them: the same page and still just one
    // extra window.
    view->browserShowDevTools(0, 0);
    QCOMPARE(view->enginePage()->devToolsPage(), devToolsPage);
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore + 1);

    QPointer<QWidget> watch(window);
    view->browserCloseDevTools();
    QVERIFY(!view->isDevToolsOpen());
    // Checked without returning to the event loop, so closing has to destroy the window at once; a
    // deferred deletion would fail here.
    QVERIFY(watch.isNull());
    QVERIFY(!view->enginePage()->devToolsPage());
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);

    // Closing twice, or without tools, is harmless; opening again works.
    view->browserCloseDevTools();
    view->browserShowDevTools();
    QVERIFY(view->isDevToolsOpen());
}

void TestView::fullScreenRequestFromPage()
{
    auto view = newView();
    QSignalSpy modes(view.get(), &QCefView::fullscreenModeChanged);
    QCOMPARE(waitForLoad(view.get(), m_server.url("/full")), 200);

    // Has to be a click, since a page may enter full screen only in response to a user's action.
    // Calling requestFullscreen() from a script alone would be refused.
    clickElement(view.get(), QStringLiteral("#go"));
    QTRY_COMPARE_WITH_TIMEOUT(modes.count(), 1, 10000);
    QCOMPARE(modes.last().at(0).toBool(), true);
    // The signal and the page's own state need not change at the same moment, so the document is
    // polled separately.
    QTRY_COMPARE(evaluate(view.get(), QStringLiteral("document.fullscreenElement !== null")).toBool(), true);

    view->runJavaScript(QStringLiteral("document.exitFullscreen()"));
    QTRY_COMPARE_WITH_TIMEOUT(modes.count(), 2, 10000);
    QCOMPARE(modes.last().at(0).toBool(), false);
}

void TestView::deleteAllCookieEmptiesThePageCookies()
{
    auto view = newView();
    QCOMPARE(waitForLoad(view.get(), m_server.url("/cookie?set")), 200);
    QTRY_COMPARE(view->enginePage()->title(), QStringLiteral("cookies:probe=1"));
    QCOMPARE(waitForLoad(view.get(), m_server.url("/cookie")), 200);
    QTRY_COMPARE(view->enginePage()->title(), QStringLiteral("cookies:probe=1"));
    // The title shows that scripts see the cookie; this shows that it is also sent to the server.
    QCOMPARE(m_server.requests().last().headers.value("cookie"), QByteArray("probe=1"));

    // Deletion finishes asynchronously. Without waiting for the store's signal, the reload could
    // still send the old cookie.
    QSignalSpy removed(view->enginePage()->profile()->cookieStore(), &QWebEngineCookieStore::cookieRemoved);
    QVERIFY(view->deleteAllCookie());
    QTRY_VERIFY_WITH_TIMEOUT(!removed.isEmpty(), 10000);

    // The current address is /cookie without ?set, so the reload does not write the cookie back.
    view->browserReload();
    QCOMPARE(waitForLoad(view.get()), 200);
    QTRY_COMPARE(view->enginePage()->title(), QStringLiteral("cookies:"));
    QVERIFY(!m_server.requests().last().headers.contains("cookie"));
}

void TestView::setFocusTakesKeysIntoThePage()
{
    auto view = newView();
    // An inactive window gets no keyboard focus, and focusWidget() would stay null below.
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    QCOMPARE(waitForLoad(view.get(), m_server.url("/input")), 200);
    view->clearFocus();

    view->setFocus(Qt::OtherFocusReason);
    // isAncestorOf() is false for the view itself, so the focus must have moved on to a widget
    // inside it.
    QTRY_VERIFY(QApplication::focusWidget() && view->isAncestorOf(QApplication::focusWidget()));
    // The page learns of the focus later than the widget does, and keys typed before that could be
    // lost.
    QTRY_VERIFY(evaluate(view.get(), QStringLiteral("document.hasFocus()")).toBool());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("tarvik"));
    QTRY_COMPARE(evaluate(view.get(), QStringLiteral("document.getElementById('field').value")).toString(),
                 QStringLiteral("tarvik"));
}

QCEFVIEW_TEST_MAIN(TestView)
#include "tst_view.moc"
