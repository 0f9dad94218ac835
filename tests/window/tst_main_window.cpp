/*
 * Drives real main windows through the tray, menus, tabs, zoom, full screen and closing, and
 * checks what a user would notice. Nearly every test takes its window from openWindow(), sends it
 * keys, clicks or direct calls, and then reads back widgets, settings or signal counts. State that
 * the window system or the web engine changes later is awaited with the QTRY macros; a plain check
 * right after a call demands that the effect is immediate. Settings go through appSettings(), and
 * are set before the window opens where its start has to see them.
 */
#include "WindowFixture.h"

#include "TarvikConfig.h"
#include "update/UpdateBoxes.h"
#include "window/AboutBox.h"
#include "window/MenuStyle.h"

#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QWebEnginePage>

// A stand-in for the desktop's opener, first on PATH while it lives: it records each address
// it is asked to open, one per line.
class OpenerRecorder
{
public:
    // The old PATH is saved before the script's folder goes in front of it, so that the destructor
    // can put back the exact value. The folder has to come first because a lookup on PATH takes
    // the first match.
    OpenerRecorder() : m_oldPath(qgetenv("PATH"))
    {
        QFile script(m_folder.filePath(QStringLiteral("xdg-open")));
        script.open(QIODevice::WriteOnly);
        // The script appends its first argument and a newline to the log. arg() replaces %1 with
        // the log's path and leaves %s for the shell's printf; the quotes around $1 keep an
        // address with & or ? in one piece.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(log()).toUtf8());
        script.close();
        // Without the execute bit the lookup would pass over the script and could reach the
        // desktop's real opener.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", m_folder.path().toLocal8Bit() + ':' + m_oldPath);
    }
    ~OpenerRecorder() { qputenv("PATH", m_oldPath); }

    // Reads the log afresh on each call, so a test can poll it. The log does not exist before the
    // script has run, hence a failed open counts as nothing opened. The text "a\n" splits into "a"
    // and an empty part, and the empty part is dropped.
    QStringList opened() const
    {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString log() const { return m_folder.filePath(QStringLiteral("opened")); }

    QTemporaryDir m_folder;
    QByteArray m_oldPath;
};

// QtTest runs each private slot as a test; a slot ending in _data fills the rows for the slot of
// the same name without that ending, which then runs once per row. QVERIFY and QCOMPARE return
// from the slot when they fail, so later lines may rely on what was checked, such as a pointer
// that is not null.
class MainWindowTest : public WindowFixture
{
    Q_OBJECT

    static inline QStringList s_balloons;
    // A message handler is a plain function and cannot carry an object, so the lines go into a
    // static list. The category can be null and is tested before it is compared. Messages that do
    // not match are dropped, not passed on to the earlier handler.
    static void recordBalloons(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && qstrcmp(context.category, "tarvik.notice") == 0 && message.startsWith("balloon"))
            s_balloons << message;
    }

private slots:
    void theTrayIconIsThereOnceTheFirstPageHasLoaded()
    {
        MainWindow *w = openWindow(MainWindow::SingleView);
        QVERIFY(w->tray()->icon());
        QVERIFY(w->tray()->icon()->isVisible());
        QVERIFY(w->tray()->icon()->contextMenu());
    }

    void singleViewModeHasNoTabsNorToolBar()
    {
        MainWindow *w = openWindow(MainWindow::SingleView);
        QVERIFY(!w->tabs());
        QVERIFY(w->findChildren<TabWidget *>().isEmpty());
        QVERIFY(w->findChildren<QToolBar *>().isEmpty());
        QVERIFY(w->currentView());
        // A request for a new tab must not make a second view in this mode, so the count stays at
        // one.
        w->handleOpenNewTabPage(m_server.url("/page2").toString(), QString());
        QCOMPARE(w->findChildren<WebView *>().size(), 1);
    }

    // The rows sit on both edges of the loading range: 1 and 99 count as loading and give data 0
    // with the stop tip, while 0 and 100 count as idle and give data 100 with the reload tip.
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
        // Row "1" expects 0, so 100 was sent first and the action held 100; row "100" expects 100,
        // so 50 was sent first and it held 0.
        w->handleWebViewLoadProgress(progress);
        QCOMPARE(w->reloadStopAction()->data().toInt(), data);
        QCOMPARE(w->reloadStopAction()->toolTip(), toolTip);
    }

    void emptyTitleKeepsThePreviousOne()
    {
        MainWindow *w = openWindow(MainWindow::SingleView);
        // The first title comes from the page and is awaited; the direct calls below must act at
        // once.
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
        // The recorder has to exist before the link is handled, so that the lookup already finds
        // its script.
        OpenerRecorder recorder;
        // Built directly instead of through openWindow(). Declared after the recorder, the window
        // is destroyed first, while PATH still leads to the script.
        MainWindow w(nullptr, QCefSetting::defaultProfile(), MainWindow::SingleView);
        w.session()->handleOpenBrowser(link);
        if (opened) {
            QTRY_COMPARE(recorder.opened().size(), 1);
            QCOMPARE(QUrl(recorder.opened().first()), QUrl(link));
        } else {
            // That nothing happens cannot be awaited, so an opener started by mistake gets 300 ms
            // to write its line before the log is checked.
            QTest::qWait(300);
            QCOMPARE(recorder.opened(), QStringList());
        }
    }

    void blankLinkOpensNewCurrentTab()
    {
        MainWindow *w = openWindow(MainWindow::Tabs);
        // Set once the window is open, so the value has to be read when the link is clicked.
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
        // The page gets a top-level window outside w: the number of visible top levels rises by
        // one, while w keeps its single WebView.
        QTRY_COMPARE(visibleTopLevels(), windowsBefore + 1);
        QCOMPARE(w->findChildren<WebView *>().size(), 1);
        // A window left visible here would disturb later tests, which count or activate windows.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top != w && top->isVisible())
                top->close();
    }

    void closeHidesIntoTheTray()
    {
        MainWindow *w = openWindow(MainWindow::Tabs);
        // The second tab shows that hiding closes nothing: the count must still be 2 afterwards.
        w->tabs()->createTab(QString());
        QSignalSpy logout(w->session()->jsChannel(), &JsChannel::logoutWsNoticeCenterInHtml);
        QTRY_VERIFY(w->isVisible());
        // close() returns false when the window refuses the close event. It is hidden but lives
        // on, so the page must not be told to log out.
        QVERIFY(!w->close());
        QVERIFY(!w->isVisible());
        QCOMPARE(w->tabs()->count(), 2);
        QCOMPARE(logout.count(), 0);
        w->bringToFront();
        QTRY_VERIFY(w->isVisible());
    }

    // The menus' shortcuts, with the bar hidden from its own Help menu as a user hides it.
    void menuShortcutsWorkWithTheMenuBarHidden_data()
    {
        QTest::addColumn<bool>("barShown");
        QTest::newRow("bar shown") << true;
        QTest::newRow("bar hidden") << false;
    }
    void menuShortcutsWorkWithTheMenuBarHidden()
    {
        QFETCH(bool, barShown);
        MainWindow *w = openWindow(MainWindow::SingleView);
        QTRY_VERIFY(w->isActiveWindow());
        if (!barShown) {
            QAction *hide = nullptr;
            // The entry is looked up by its text through all the menus. Each action of the bar
            // must have a menu, as menu() is used without a check.
            for (QAction *menu : w->menuBar()->actions())
                for (QAction *entry : menu->menu()->actions())
                    if (entry->text() == QStringLiteral("隐藏菜单栏"))
                        hide = entry;
            QVERIFY(hide);
            hide->trigger();
            QVERIFY(w->menuBar()->isHidden());
        }
        QWebEnginePage *page = w->currentView()->enginePage();
        const qreal zoom = page->zoomFactor();
        // A shortcut does not fire while its action belongs to hidden widgets alone, so in the
        // "bar hidden" row these keys work only if the actions are attached elsewhere too.
        QTest::keyClick(w, Qt::Key_Equal, Qt::ControlModifier);
        QTRY_VERIFY(page->zoomFactor() > zoom);
        QTest::keyClick(w, Qt::Key_0, Qt::ControlModifier);
        // Ctrl+0 must bring back the factor read at the start, so the window has to open at the
        // default zoom.
        QTRY_COMPARE(page->zoomFactor(), zoom);

        QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
        // The pointer is part of the awaited condition because the settings window may not exist
        // until the shortcut has been handled.
        QTRY_VERIFY(w->settingsWindow() && w->settingsWindow()->isVisible());
        w->settingsWindow()->close();
    }

    void trayMenuShowsTheWindowFirst()
    {
        MainWindow *w = openWindow(MainWindow::SingleView);
        QStringList entries;
        for (QAction *action : w->tray()->icon()->contextMenu()->actions())
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
        // The whole list is compared with separators as "-", so an entry added, renamed or moved
        // has to be changed here too. The trigger of first() below relies on the entry that shows
        // the window staying on top.
        QCOMPARE(entries, (QStringList {"显示主窗口", "最近通知", "转到最新提醒", "下载", "-", "隐藏菜单栏", "设置",
                                        "检查版本", "退出"}));
        QVERIFY(!w->close());
        QVERIFY(!w->isVisible());
        w->tray()->icon()->contextMenu()->actions().first()->trigger();
        QTRY_VERIFY(w->isVisible());
    }

    // The page's unread count on the tray icon: a badge and the tooltip, both gone at 0.
    void unreadCountOnTheTrayIcon()
    {
        MainWindow *w = openWindow(MainWindow::SingleView);
        // QIcon has no equality operator, so the icon is compared by its pixels at 32 by 32.
        const QImage plain = w->tray()->icon()->icon().pixmap(32, 32).toImage();
        // Emitting the channel's signal takes the place of the page. Nothing is awaited, so
        // tooltip and icon must have changed by the time the emit returns.
        emit w->session()->jsChannel()->recvNoReadMsgCountFromHtml(3);
        QCOMPARE(w->tray()->icon()->toolTip(), QStringLiteral("塔维克 - 3 条未读"));
        QVERIFY(w->tray()->icon()->icon().pixmap(32, 32).toImage() != plain);
        emit w->session()->jsChannel()->recvNoReadMsgCountFromHtml(120);
        QCOMPARE(w->tray()->icon()->toolTip(), QStringLiteral("塔维克 - 120 条未读"));
        emit w->session()->jsChannel()->recvNoReadMsgCountFromHtml(0);
        QCOMPARE(w->tray()->icon()->toolTip(), QStringLiteral("塔维克"));
        QCOMPARE(w->tray()->icon()->icon().pixmap(32, 32).toImage(), plain);
    }

    // The first hide into the tray says that the client still runs; later ones say nothing.
    void firstHideTellsOnce()
    {
        MainWindow *w = openWindow(MainWindow::SingleView);
        QLoggingCategory::setFilterRules(QStringLiteral("tarvik.notice.info=true"));
        s_balloons.clear();
        // The handler in place is kept and put back before the recorded lines are examined,
        // because recordBalloons() passes nothing on.
        const QtMessageHandler previous = qInstallMessageHandler(recordBalloons);
        QTRY_VERIFY(w->isActiveWindow());
        QTest::keyClick(w, Qt::Key_H, Qt::ControlModifier);
        QVERIFY(!w->isVisible());
        qInstallMessageHandler(previous);
        QCOMPARE(s_balloons.size(), 1);
        QVERIFY2(s_balloons.first().contains(QStringLiteral("\\u5854\\u7ef4\\u514b\\u4ecd\\u5728\\u8fd0\\u884c")),
                 qPrintable(s_balloons.first()));
        QVERIFY2(
                s_balloons.first().contains(QStringLiteral("\\u5df2\\u9690\\u85cf\\u5230\\u7cfb\\u7edf\\u6258\\u76d8")),
                qPrintable(s_balloons.first()));
        // The mark is in the settings and not in the window, so it can outlast this window and
        // silence the next one.
        QVERIFY(appSettings()->toldHiddenToTray);
        qInstallMessageHandler(recordBalloons);
        w->bringToFront();
        QTRY_VERIFY(w->isVisible());
        QVERIFY(!w->close());
        QVERIFY(!w->isVisible());

        // The next run of the same user is not told again.
        w = openWindow(MainWindow::SingleView);
        QTRY_VERIFY(w->isActiveWindow());
        QVERIFY(!w->close());
        QVERIFY(!w->isVisible());
        qInstallMessageHandler(previous);
        // Three hides were made, by Ctrl+H, by close() and by close() on the second window. The
        // list was not cleared in between, so a size of 1 covers them all.
        QCOMPARE(s_balloons.size(), 1);
    }

    // With the menu bar hidden, Alt alone shows it until a menu is used, the page is clicked or
    // Alt comes again; the bar stays hidden for the next start.
    void altShowsTheHiddenMenuBarForAWhile_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("alt again") << "alt";
        QTest::newRow("click on the page") << "click";
        QTest::newRow("a menu used") << "menu";
    }
    void altShowsTheHiddenMenuBarForAWhile()
    {
        QFETCH(QString, end);
        appSettings()->isShowMenuBar = false;
        MainWindow *w = openWindow(MainWindow::SingleView);
        QTRY_VERIFY(w->isActiveWindow());
        w->currentView()->setFocus(Qt::OtherFocusReason);
        // Keys have to go to the widget that really holds the focus, which in a web view can be a
        // child, so it is asked for once the focus has moved.
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != w);
        QWidget *page = QApplication::focusWidget();
        QVERIFY(w->menuBar()->isHidden());

        // Alt with another key is a shortcut, not a peek.
        QTest::keyClick(page, Qt::Key_X, Qt::AltModifier);
        // keyClick() sends the modifier as a key too: the window saw Alt down, X down, X up, Alt
        // up. That last release must not be taken for a press of Alt alone.
        QVERIFY(w->menuBar()->isHidden());

        // Here nothing comes between the press and the release, and that is what makes it a peek.
        QTest::keyPress(page, Qt::Key_Alt);
        QTest::keyRelease(page, Qt::Key_Alt);
        QVERIFY(w->menuBar()->isVisible());

        if (end == QLatin1String("alt")) {
            QTest::keyPress(page, Qt::Key_Alt);
            QTest::keyRelease(page, Qt::Key_Alt);
        } else if (end == QLatin1String("click")) {
            QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        } else {
            QMenu *menu = w->menuBar()->actions().first()->menu();
            // The menu is opened and closed without choosing an entry; closing it must be enough
            // to end the peek.
            menu->popup(w->mapToGlobal(QPoint(0, 0)));
            QTRY_VERIFY(menu->isVisible());
            menu->close();
        }
        QTRY_VERIFY(w->menuBar()->isHidden());
        QVERIFY(!appSettings()->isShowMenuBar);
    }

    // Zoom steps through a browser's levels, shows the level for a moment and in 视图; F11
    // toggles full screen with a hint how to leave it.
    void zoomStepsShowTheLevel()
    {
        MainWindow *w = openWindow(MainWindow::SingleView);
        QTRY_VERIFY(w->isActiveWindow());
        QWebEnginePage *page = w->currentView()->enginePage();
        QTest::keyClick(w, Qt::Key_Equal, Qt::ControlModifier);
        // The steps are uneven, from 1.0 to 1.1 to 1.25 and later down to 0.9, so adding a
        // constant would fail here. The comparison of doubles is fuzzy and does not ask for equal
        // last bits.
        QTRY_COMPARE(page->zoomFactor(), 1.1);
        QTest::keyClick(w, Qt::Key_Equal, Qt::ControlModifier);
        QTRY_COMPARE(page->zoomFactor(), 1.25);
        auto *hint = w->findChild<QLabel *>(QStringLiteral("passingHint"));
        QVERIFY(hint);
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->text(), QStringLiteral("125%"));
        // The 5000 ms are the longest the test waits, not how long the hint is meant to stay.
        QTRY_VERIFY_WITH_TIMEOUT(!hint->isVisible(), 5000);

        QMenu *view = w->menuBar()->actions().at(1)->menu();
        // The entry with the level is brought up to date when the menu is about to show, so
        // emitting the signal is enough and the menu need not open. Both lookups go by position
        // and depend on the order of the menus and entries.
        emit view->aboutToShow();
        QCOMPARE(view->actions().at(3)->text(), QStringLiteral("缩放：125%"));
        QTest::keyClick(w, Qt::Key_0, Qt::ControlModifier);
        QTRY_COMPARE(page->zoomFactor(), 1.0);
        QTest::keyClick(w, Qt::Key_Minus, Qt::ControlModifier);
        QTRY_COMPARE(page->zoomFactor(), 0.9);
    }

    void f11TogglesFullScreenWithAHint()
    {
        MainWindow *w = openWindow(MainWindow::SingleView);
        QTRY_VERIFY(w->isActiveWindow());
        QTest::keyClick(w, Qt::Key_F11);
        QTRY_VERIFY(w->isFullScreen());
        QLabel *shown = nullptr;
        // More than one label can bear this name, and findChild() might return a hidden one, so
        // the visible one is picked.
        for (QLabel *hint : w->findChildren<QLabel *>(QStringLiteral("passingHint")))
            if (hint->isVisible())
                shown = hint;
        QVERIFY(shown);
        QCOMPARE(shown->text(), QStringLiteral("按 Esc 退出全屏"));
        QTest::keyClick(w, Qt::Key_F11);
        QTRY_VERIFY(!w->isFullScreen());
        QVERIFY(!shown->isVisible()); // it tells how to leave, which is done
    }

    // The menus have a border on a white page and a gap before their shortcuts, on the style
    // the desktop gives.
    void menusHaveABorderAndAShortcutGap()
    {
        MainWindow *w = openWindow(MainWindow::SingleView);
        QMenu *file = w->menuBar()->actions().at(0)->menu();
        file->popup(w->mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(file));
        QAction *settings = file->actions().first();
        QCOMPARE(settings->text(), QStringLiteral("设置"));
        const QFontMetrics metrics(file->font());
        const int label = metrics.horizontalAdvance(settings->text());
        const int shortcut = metrics.horizontalAdvance(settings->shortcut().toString(QKeySequence::NativeText));
        // Label, gap and shortcut share one row: with a label of 30 px and a shortcut of 40 px the
        // row must be at least 70 px plus kShortcutGap wide.
        QVERIFY(file->actionGeometry(settings).width() >= label + shortcut + MenuStyle::kShortcutGap);
        const QImage image = file->grab().toImage();
        // Columns 0 and width - 1 are the outermost pixels, so a border one pixel wide is enough.
        // Half the height keeps clear of the corners.
        QCOMPARE(image.pixelColor(0, image.height() / 2), QColor(0xc8, 0xc8, 0xc8));
        QCOMPARE(image.pixelColor(image.width() - 1, image.height() / 2), QColor(0xc8, 0xc8, 0xc8));
        file->hide();
    }

    void helpTellsTheVersionAndTheLicences()
    {
        MainWindow *w = openWindow(MainWindow::SingleView);
        QStringList entries;
        for (QAction *action : w->menuBar()->actions().at(2)->menu()->actions())
            entries << action->text();
        QVERIFY2(entries.contains(QStringLiteral("关于塔维克")), qPrintable(entries.join(' ')));
        // The text is taken without opening the box. The version comes from the same macro the
        // build defines, so the test needs no change for a new one.
        const QString text = AboutBox::text();
        QVERIFY(text.contains(QStringLiteral(TARVIK_VERSION)));
        QVERIFY(text.contains(QStringLiteral("Qt WebEngine")));
        QVERIFY(text.contains(QStringLiteral("LGPL-3.0")));
    }

    // The tray's toggle shows or hides the bar for good.
    void menuBarToggleIsRemembered()
    {
        appSettings()->isShowMenuBar = false;
        MainWindow *w = openWindow(MainWindow::SingleView);
        QAction *toggle = nullptr;
        for (QAction *action : w->tray()->icon()->contextMenu()->actions())
            if (action->text().startsWith(QStringLiteral("隐藏菜单栏")))
                toggle = action;
        QVERIFY(toggle);
        // The bar starts hidden, so the first trigger shows it. Each trigger has to change the bar
        // and the setting together.
        toggle->trigger();
        QVERIFY(w->menuBar()->isVisible());
        QVERIFY(appSettings()->isShowMenuBar);
        toggle->trigger();
        QVERIFY(w->menuBar()->isHidden());
        QVERIFY(!appSettings()->isShowMenuBar);
    }

    // A fixed-size box is as wide as its title needs, whatever its text.
    void messageBoxesShowTheirWholeTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("short text") << "清除浏览数据"
                                    << "清除成功！";
        QTest::newRow("long title") << "塔维克的一个相当长的提示标题，不能被截断"
                                    << "好";
    }
    void messageBoxesShowTheirWholeTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
        UpdateBoxes::fitSize(box);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QFont bold = QApplication::font();
        bold.setBold(true);
        // The width is measured with the application font in bold, plus three line heights beyond
        // the text. A title 120 px wide in a font 18 px high needs a box wider than 174 px.
        QVERIFY(box.width() > QFontMetrics(bold).horizontalAdvance(title) + 3 * QFontMetrics(bold).height());
        // still fixed: the user cannot widen it, so it must be wide enough itself
        QCOMPARE(box.minimumSize(), box.maximumSize());
    }

    // A question never leaves a word alone on its last line.
    void questionsWrapEvenly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("clear-data question") << "清除 Cookie 及网站数据后将退出当前登录。确定清除所选的浏览数据吗？";
        QTest::newRow("site permissions question")
                << "清除后，网站再次使用麦克风、摄像头或屏幕共享时会重新询问。确定清除吗？";
        // Chinese text can break between almost any two characters, so an unlucky width would
        // leave just the two closing ones on the last line.
        QTest::newRow("longer than a screen line") << QString(150, QChar(0x5b57)) + "吗？";
    }
    void questionsWrapEvenly()
    {
        QFETCH(QString, text);
        QMessageBox box(QMessageBox::Question, QStringLiteral("清除浏览数据"), text,
                        QMessageBox::Yes | QMessageBox::No);
        UpdateBoxes::fitSize(box);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // This is the name Qt itself gives the text label inside a QMessageBox.
        auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        const int width = label->contentsRect().width();
        // The label does not tell where its lines break, so the text is laid out again with the
        // label's font and inner width. After the loop, last holds the width of the final line.
        QTextLayout layout(text, label->font());
        layout.beginLayout();
        int lines = 0;
        qreal last = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the next line is created, because it decides where
            // that line starts.
            line.setLineWidth(width);
            last = line.naturalTextWidth();
            ++lines;
        }
        layout.endLayout();
        // In a label 300 px wide the last line must fill at least 100 px; a single line passes
        // whatever its length.
        QVERIFY2(lines == 1 || last >= width / 3.0,
                 qPrintable(QStringLiteral("%1 lines, the last %2 of %3 px").arg(lines).arg(last).arg(width)));
        box.hide();
    }

    // The window appears maximised at once; the first un-maximise gives it the computed size,
    // frame included, at the corner of the available area, and the window manager keeps that.
    void unMaximisedWindowFitsTheAvailableArea()
    {
        MainWindow *w = openWindow(MainWindow::SingleView);
        QTRY_VERIFY(w->isMaximized());
        const QRect available = w->screen()->availableGeometry();
        const QRect full = w->screen()->geometry();
        // The size is 20 px narrower than the available area, and the height lost to panels is
        // taken off a second time. On a 1920 x 1080 screen with a 40 px panel the area is 1920 x
        // 1040 and the result 1900 x 1000.
        const QRect computed(available.topLeft(),
                             QSize(available.width() - 20, available.height() - (full.height() - available.height())));
        QCOMPARE(w->restoredFrameGeometry(), computed);
        // The second round shows that the size survives being maximised again.
        for (int round = 0; round < 2; ++round) {
            w->showNormal();
            QTRY_VERIFY(!w->isMaximized());
            QTRY_COMPARE(w->frameGeometry(), computed);
            QVERIFY(w->frameGeometry().top() < w->geometry().top()); // a real frame, title bar included
            QVERIFY(available.contains(w->frameGeometry()));
            w->showMaximized();
            QTRY_VERIFY(w->isMaximized());
            // The maximised state can be reported before the geometry follows, so the growth is
            // awaited too and the next round does not start from the old size.
            QTRY_VERIFY(w->frameGeometry().width() > computed.width());
        }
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
        // Set on the bar and not in the settings: what must come back is the state the bar had
        // just before full screen.
        w->menuBar()->setVisible(menuBarBefore);
        w->toggleFullScreen();
        QTRY_VERIFY(w->isFullScreen());
        QVERIFY(w->menuBar()->isHidden());
        w->toggleFullScreen();
        QTRY_VERIFY(!w->isFullScreen());
        QTRY_VERIFY(w->isMaximized());
        // isHidden() asks about the bar itself, while isVisible() would also depend on its window
        // being shown.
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
        // In full screen a close is refused as well, but the window is minimised where it would
        // otherwise hide into the tray.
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
        QSignalSpy logout(w->session()->jsChannel(), &JsChannel::logoutWsNoticeCenterInHtml);
        WebView *view = w->currentView();
        // The answer has to be arranged before the key is sent, because the question comes up
        // while the key is handled.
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
        // With the tab the window opened itself this makes five, so index 2 has two on either
        // side.
        for (int i = 0; i < 4; ++i)
            w->tabs()->createTab(QString());
        WebView *middle = w->tabs()->webView(2);
        w->tabs()->closeOtherTabs(2);
        QCOMPARE(w->tabs()->count(), 1);
        // Closing tabs 0 and 1 moves the middle one from index 2 to 0. Comparing the pointer shows
        // that the right view survived, not just that one did.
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
        // The focus may rest on the view or on a widget inside it, so both count.
        QTRY_VERIFY(w->focusWidget() && (w->focusWidget() == second || second->isAncestorOf(w->focusWidget())));
        // The focused widget goes away with its tab, so the focus has to be handed to the
        // remaining view or keys would no longer reach the page.
        w->closeTab(1);
        QCOMPARE(w->currentView(), first);
        QTRY_VERIFY(w->focusWidget() && (w->focusWidget() == first || first->isAncestorOf(w->focusWidget())));
    }
};

QCEFVIEW_TEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
