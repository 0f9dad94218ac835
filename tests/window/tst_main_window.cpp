#include "WindowFixture.h"

#include <QDesktopServices>
#include <QMenuBar>

// Records what the desktop's default URL handler would have been asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class MainWindowTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void theTrayIconIsThereOnceTheFirstPageHasLoaded()
    {
        MainWindow *w = openWindow(MainWindow::SingleView);
        QVERIFY(w->trayIcon());
        QVERIFY(w->trayIcon()->isVisible());
        QVERIFY(w->trayIcon()->contextMenu());
    }

    void singleViewModeHasNoTabsNorToolBar()
    {
        MainWindow *w = openWindow(MainWindow::SingleView);
        QVERIFY(!w->tabs());
        QVERIFY(w->findChildren<TabWidget *>().isEmpty());
        QVERIFY(w->findChildren<QToolBar *>().isEmpty());
        QVERIFY(w->currentView());
        w->handleOpenNewTabPage(m_server.url("/page2").toString(), QString());
        QCOMPARE(w->findChildren<WebView *>().size(), 1);
    }

    void toolBarShowsLoadState_data()
    {
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("data");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("0") << 0 << 100 << "重新加载当前页面";
        QTest::newRow("1") << 1 << 0 << "停止加载当前页面";
        QTest::newRow("99") << 99 << 0 << "停止加载当前页面";
        QTest::newRow("100") << 100 << 100 << "重新加载当前页面";
    }
    void toolBarShowsLoadState()
    {
        QFETCH(int, progress);
        QFETCH(int, data);
        QFETCH(QString, toolTip);
        MainWindow *w = openWindow(MainWindow::TabsWithToolBar);
        QVERIFY(w->navigationBar());
        // Start from the opposite state, so a handler that does nothing fails.
        w->handleWebViewLoadProgress(data == 0 ? 100 : 50);
        w->handleWebViewLoadProgress(progress);
        QCOMPARE(w->reloadStopAction()->data().toInt(), data);
        QCOMPARE(w->reloadStopAction()->toolTip(), toolTip);
    }

    void emptyTitleKeepsThePreviousOne()
    {
        MainWindow *w = openWindow(MainWindow::SingleView);
        QTRY_COMPARE(w->windowTitle(), QStringLiteral("Main page"));
        w->handleWebViewTitleChanged(QString());
        QCOMPARE(w->windowTitle(), QStringLiteral("Main page"));
        w->handleWebViewTitleChanged(QStringLiteral("Next"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Next"));
    }

    void externalLinksOpenOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("https") << "https://example.org/a?b=1#c" << true;
        QTest::newRow("http") << "http://example.org/" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.org/" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("mailto") << "mailto:someone@example.org" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("no scheme") << "example.org" << false;
    }
    void externalLinksOpenOnlyWebAddresses()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        UrlRecorder recorder;
        const QStringList schemes {"http", "https", "file", "mailto", "javascript", ""};
        for (const QString &scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, &recorder, "open");
        MainWindow w(nullptr, QCefSetting::defaultProfile(), MainWindow::SingleView);
        w.handleOpenBrowser(link);
        for (const QString &scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
        QCOMPARE(recorder.opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(recorder.opened.first(), QUrl(link));
    }

    void blankLinkOpensNewCurrentTab()
    {
        MainWindow *w = openWindow(MainWindow::Tabs);
        appSettings()->isMultiTab = true;
        const int windowsBefore = visibleTopLevels();
        clickElement(w->currentView(), QStringLiteral("#blank"));
        QTRY_COMPARE(w->tabs()->count(), 2);
        QCOMPARE(w->tabs()->currentIndex(), 1);
        QTRY_COMPARE(w->currentView()->currentUrl(), m_server.url("/page2"));
        QCOMPARE(visibleTopLevels(), windowsBefore);
    }

    void blankLinkInSingleViewIsLeftToTheEngine()
    {
        MainWindow *w = openWindow(MainWindow::SingleView);
        const int windowsBefore = visibleTopLevels();
        clickElement(w->currentView(), QStringLiteral("#blank"));
        QTRY_COMPARE(visibleTopLevels(), windowsBefore + 1);
        QCOMPARE(w->findChildren<WebView *>().size(), 1);
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top != w && top->isVisible())
                top->close();
    }

    void closeHidesIntoTheTray()
    {
        MainWindow *w = openWindow(MainWindow::Tabs);
        w->tabs()->createTab(QString());
        QSignalSpy logout(w->jsChannel(), &JsChannel::logoutWsNoticeCenterInHtml);
        QTRY_VERIFY(w->isVisible());
        QVERIFY(!w->close());
        QVERIFY(!w->isVisible());
        QCOMPARE(w->tabs()->count(), 2);
        QCOMPARE(logout.count(), 0);
        w->bringToFront();
        QTRY_VERIFY(w->isVisible());
    }

    void leavingFullScreenRestoresTheMenuBar_data()
    {
        QTest::addColumn<bool>("menuBarBefore");
        QTest::newRow("shown before") << true;
        QTest::newRow("hidden before") << false;
    }
    void leavingFullScreenRestoresTheMenuBar()
    {
        QFETCH(bool, menuBarBefore);
        MainWindow *w = openWindow(MainWindow::SingleView);
        w->menuBar()->setVisible(menuBarBefore);
        w->toggleFullScreen();
        QTRY_VERIFY(w->isFullScreen());
        QVERIFY(w->menuBar()->isHidden());
        w->toggleFullScreen();
        QTRY_VERIFY(!w->isFullScreen());
        QTRY_VERIFY(w->isMaximized());
        QCOMPARE(!w->menuBar()->isHidden(), menuBarBefore);
    }

    void closingFullScreenWindowMinimises_data()
    {
        QTest::addColumn<bool>("isShowMenuBar");
        QTest::newRow("menu bar on") << true;
        QTest::newRow("menu bar off") << false;
    }
    void closingFullScreenWindowMinimises()
    {
        QFETCH(bool, isShowMenuBar);
        appSettings()->isShowMenuBar = isShowMenuBar;
        MainWindow *w = openWindow(MainWindow::SingleView);
        w->toggleFullScreen();
        QTRY_VERIFY(w->isFullScreen());
        QVERIFY(!w->close());
        QTRY_VERIFY(w->isMinimized());
        // Brought back, it is a normal window with the menu bar the settings ask for.
        w->bringToFront();
        QTRY_VERIFY(w->isMaximized());
        QVERIFY(!w->isFullScreen());
        QCOMPARE(!w->menuBar()->isHidden(), isShowMenuBar);
    }

    void lastTabQuestionAnsweredNoChangesNothing()
    {
        MainWindow *w = openWindow(MainWindow::Tabs);
        QSignalSpy logout(w->jsChannel(), &JsChannel::logoutWsNoticeCenterInHtml);
        WebView *view = w->currentView();
        answerNextQuestion(QStringLiteral("否"));
        QTest::keyClick(w, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(w->tabs()->count(), 1);
        QCOMPARE(w->currentView(), view);
        QVERIFY(w->isVisible());
        QCOMPARE(logout.count(), 0);
    }

    void closeOtherTabsOnTheMiddleOfFive()
    {
        MainWindow *w = openWindow(MainWindow::Tabs);
        for (int i = 0; i < 4; ++i)
            w->tabs()->createTab(QString());
        WebView *middle = w->tabs()->webView(2);
        w->tabs()->closeOtherTabs(2);
        QCOMPARE(w->tabs()->count(), 1);
        QCOMPARE(w->tabs()->webView(0), middle);
    }

    void closingFocusedTabMovesFocusToTheNewCurrentTab()
    {
        MainWindow *w = openWindow(MainWindow::Tabs);
        WebView *first = w->currentView();
        WebView *second = w->tabs()->createTab(QString());
        waitForLoad(second);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        second->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(w->focusWidget() && (w->focusWidget() == second || second->isAncestorOf(w->focusWidget())));
        w->closeTab(1);
        QCOMPARE(w->currentView(), first);
        QTRY_VERIFY(w->focusWidget() && (w->focusWidget() == first || first->isAncestorOf(w->focusWidget())));
    }
};

QCEFVIEW_TEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
