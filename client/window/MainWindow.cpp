/*
 * Builds the client's top-level window and connects its parts. The constructor makes the menus,
 * the first view, the page session and the downloads in turn, and places the window last.
 * Afterwards menu and tool bar actions ask currentView() for the page in front at that moment,
 * while version checks and the page handshake go to the PageSession and full screen goes to
 * WindowFullScreen. Load signals of the first view drive the session, and the updater's signals
 * come back to the window as pages to load or a request to quit.
 */
#include "MainWindow.h"

#include "AboutBox.h"
#include "MenuBarPeek.h"
#include "MenuStyle.h"
#include "TabWidget.h"
#include "WindowDownloads.h"
#include "WindowFullScreen.h"
#include "WindowPlacement.h"
#include "WindowZoom.h"
#include "core/AppSettings.h"
#include "core/StartupTimeline.h"
#include "notify/NoticeCenter.h"
#include "notify/NotifyManager.h"
#include "page/AfterFirstLoad.h"
#include "page/DesktopOpen.h"
#include "page/PageRecovery.h"
#include "page/WebView.h"
#include "qcefview/QCefContext.h"
#include "session/PageSession.h"
#include "session/SessionHost.h"
#include "settings/SysSettingWindow.h"
#include "tray/Tray.h"
#include "update/Updater.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>
#include <QWindowStateChangeEvent>

namespace {

// The platform's list may hold plain Backspace, which as a window shortcut would compete with
// deleting text in a page. Key_Back is the dedicated key some keyboards have.
QList<QKeySequence> backShortcuts()
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Back);
    keys.removeAll(QKeySequence(Qt::Key_Backspace));
    keys.append(QKeySequence(Qt::Key_Back));
    return keys;
}

QList<QKeySequence> forwardShortcuts()
{
    QList<QKeySequence> keys;
    // The modifiers are masked off before the comparison, so Shift+Backspace is left out along
    // with plain Backspace. key[0] is the first key combination of the sequence.
    for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Forward))
        if ((key[0] & ~Qt::KeyboardModifierMask) != Qt::Key_Backspace)
            keys.append(key);
    keys.append(QKeySequence(Qt::Key_Forward));
    return keys;
}

const QIcon &refreshIcon()
{
    // Created at the first call instead of at program start, because icons need the application
    // object to exist.
    static const QIcon icon(QStringLiteral(":refresh.png"));
    return icon;
}

const QIcon &stopIcon()
{
    static const QIcon icon(QStringLiteral(":stop.png"));
    return icon;
}

// A hidden menu bar takes the shortcuts of its menus with it; the window carries them too,
// so they work whether the bar is shown or not.
void carryMenuShortcuts(QMainWindow *window)
{
    QList<QMenu *> menus;
    for (QAction *entry : window->menuBar()->actions())
        if (entry->menu())
            menus.append(entry->menu());
    // The list works as a queue: submenus are appended and visited later, so shortcuts at any
    // depth are found. Adding an action the window already has, like the full-screen one, moves it
    // and does not double it.
    while (!menus.isEmpty()) {
        QMenu *menu = menus.takeFirst();
        for (QAction *action : menu->actions()) {
            if (action->menu())
                menus.append(action->menu());
            else if (!action->shortcuts().isEmpty())
                window->addAction(action);
        }
    }
}

// Without a tool bar the window still goes back and forward with the browser's keys.
void addHistoryKeys(MainWindow *window)
{
    auto *back = new QAction(window);
    back->setShortcuts(backShortcuts());
    // The view is looked up when the key is pressed, since another tab may be in front by then.
    QObject::connect(back, &QAction::triggered, window, [window] {
        if (WebView *v = window->currentView())
            v->browserGoBack();
    });
    window->addAction(back);
    auto *forward = new QAction(window);
    forward->setShortcuts(forwardShortcuts());
    QObject::connect(forward, &QAction::triggered, window, [window] {
        if (WebView *v = window->currentView())
            v->browserGoForward();
    });
    window->addAction(forward);
}

} // namespace

// The steps depend on each other. The first view must exist before the tray's start and the
// session are tied to it, and the session before its updater can be connected. The tool bar has to
// be there before the downloads add their button to it.
MainWindow::MainWindow(SessionHost *host, const QCefSetting *profile, int mode)
    : QMainWindow(nullptr), m_host(host), m_profile(profile), m_mode(mode)
{
    buildMenus();
    markStartupStep("menus");

    setFocusPolicy(Qt::StrongFocus);
    statusBar()->hide();
    setWindowTitle(tr("塔维克"));
    if (appSettings() && !appSettings()->isShowMenuBar)
        menuBar()->hide();
    m_menuBarPeek = new MenuBarPeek(this);
    // Takes the MenuBarPeek as an argument, so that one has to be made first.
    m_fullScreen = new WindowFullScreen(this, appSettings(), m_menuBarPeek);

    auto *central = new QWidget(this);
    m_layout = new QVBoxLayout(central);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);

    m_tray = new Tray(appSettings(), m_host, m_host ? m_host->notifyManager() : nullptr, this);
    m_recovery = new PageRecovery(this);
    connect(m_recovery, &PageRecovery::serviceReachableChanged, m_tray, &Tray::setServiceReachable);
    // The mode arrives as a plain int; any value other than 1 and 2 gets the single view.
    if (m_mode == Tabs || m_mode == TabsWithToolBar) {
        m_tabs = new TabWidget(m_profile, this);
        // Connected before createTab, so that the first tab's view is not missed by watchView.
        connect(m_tabs, &TabWidget::viewCreated, this, &MainWindow::watchView);
        m_tabs->createTab(QString());
        connect(m_tabs, &QTabWidget::tabCloseRequested, this, &MainWindow::closeTab);
        // Comes after the first tab is created, because buildToolBar reads the current view for
        // the initial state of its buttons.
        if (m_mode == TabsWithToolBar)
            buildToolBar();
        m_layout->addWidget(m_tabs);
        connect(m_tabs, &TabWidget::titleChanged, this, &MainWindow::handleWebViewTitleChanged);
        m_firstView = m_tabs->currentWebView();
    } else {
        m_view = new WebView(serviceBaseUrl(), m_profile, this);
        m_view->setPopupsMayBecomeTabs(true);
        // A single view has no TabWidget to announce it, so it is handed to watchView directly.
        watchView(m_view);
        m_layout->addWidget(m_view);
        connect(m_view, &QCefView::titleChanged, this, &MainWindow::handleWebViewTitleChanged);
        m_firstView = m_view;
    }
    // The tool bar's own back and forward actions carry the same keys. A second pair would make
    // the shortcuts ambiguous, and Qt then triggers neither action.
    if (m_mode != TabsWithToolBar)
        addHistoryKeys(this);
    // Looking for a tray host and mapping the icon's window would hold up the first page; the
    // tray waits for the page, and comes before the page handshake (connected next) tells the
    // page that notices may come.
    runAfterFirstLoad(m_firstView, this, [this] { m_tray->start(m_helpMenu); });
    // Qt calls slots in the order they were connected, so this call has to stay after
    // runAfterFirstLoad.
    connectFirstView(m_firstView);
    markStartupStep("first view, its load started");

    // The session gets a function instead of an address, so each call sees the page shown at that
    // time; without a view it returns empty text.
    m_session = new PageSession(
            m_host, appSettings(), m_tray, this,
            [this] {
                const WebView *view = currentView();
                return view ? view->browserGetUrl() : QString();
            },
            this);
    connect(m_session, &PageSession::linkOpenRequested, this,
            [this](const QUrl &url) { openInDesktopBrowser(url, this); });
    connect(m_session->noticeCenter(), &NoticeCenter::bringToFrontRequested, this, &MainWindow::bringToFront);
    // The handler is stored in the host's notify manager, which is not owned by this window. The
    // QPointer turns null when the window is destroyed, and a later call then does nothing.
    if (NotifyManager *notifyManager = m_host ? m_host->notifyManager() : nullptr)
        notifyManager->setBringToFrontHandler([window = QPointer<MainWindow>(this)] {
            if (window)
                window->bringToFront();
        });
    buildTray();
    Updater *updater = m_session->updater();
    connect(updater, &Updater::mainPageMoved, this, &MainWindow::load);
    connect(updater, &Updater::cookieClearingRequested, this, [this] {
        // Only the cookies: the saved-login store lives beneath the cache path.
        if (WebView *view = currentView())
            view->deleteAllCookie();
        load(QUrl(appSettings()->defaultMainPage));
    });
    connect(updater, &Updater::quitToInstallRequested, this, [this] {
        // The installer is waiting: no question, and no partial files left behind.
        m_downloads->cancelAll();
        requestQuit();
    });
    m_downloads = new WindowDownloads(this, m_tray, [this] { return currentView(); });
    // m_toolBar is set only in TabsWithToolBar mode. The button is added here and not in
    // buildToolBar because m_downloads did not exist then.
    if (m_toolBar) {
        QAction *action = m_toolBar->addAction(tr("下载"), m_downloads, &WindowDownloads::openWindow);
        action->setToolTip(tr("下载 (Ctrl+J)"));
    }

    setCentralWidget(central);
    // Only actions present at this moment are carried, so the menus must be complete by now.
    carryMenuShortcuts(this);
    m_placement = new WindowPlacement(this);
    m_placement->place(s_startInTray);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("文件(&F)"));
    QMenu *view = menuBar()->addMenu(tr("视图(&V)"));
    QMenu *help = menuBar()->addMenu(tr("帮助(&H)"));
    for (QMenu *menu : {file, view, help})
        MenuStyle::apply(menu);

    file->addAction(tr("设置"), this, &MainWindow::openSettingsWindow, QKeySequence(Qt::CTRL | Qt::Key_S));
    // m_downloads is still null while the menus are built. The lambda reads the member when the
    // entry is chosen; naming the pointer as receiver here would connect to nothing.
    file->addAction(
            tr("下载"), this, [this] { m_downloads->openWindow(); }, QKeySequence(Qt::CTRL | Qt::Key_J));
    buildPageToolActions(file);
    file->addAction(tr("退出"), this, &MainWindow::requestQuit, QKeySequence(Qt::CTRL | Qt::Key_Q));

    m_stopAction = view->addAction(
            tr("停止"), this,
            [this] {
                if (WebView *v = currentView())
                    v->browserStopLoad();
            },
            QKeySequence(Qt::CTRL | Qt::Key_Period));
    m_reloadAction = view->addAction(tr("重新加载"), this, [this] {
        if (WebView *v = currentView())
            v->browserReload();
    });
    // This overload takes all of the platform's refresh keys, not just the first.
    m_reloadAction->setShortcuts(QKeySequence::Refresh);
    view->addSeparator();
    m_zoom = new WindowZoom(this, [this] { return currentView(); });
    m_zoom->addEntries(view);
    view->addSeparator();
    QAction *toggleFullScreen = view->addAction(tr("切换全屏"), this, &MainWindow::toggleFullScreen);
    toggleFullScreen->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), QKeySequence(Qt::Key_F11)});
    // Full screen hides the menu bar, and with it the shortcuts of its menus: the window
    // carries this one itself.
    addAction(toggleFullScreen);
    view->addSeparator();
    // Pop-ups never take the keyboard by themselves; this hands it to the newest on request.
    view->addAction(
            tr("转到最新提醒"), this, [this] { m_session->noticeCenter()->focusNewestPopup(); },
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));

    // Kept for the tray, which receives this menu when it starts after the first load.
    m_helpMenu = help;
    help->addAction(tr("隐藏菜单栏"), this, [this] { setMenuBarShown(false); });
    help->addAction(tr("检查版本"), this, &MainWindow::handleCheckVersion);
    help->addAction(tr("关于塔维克"), this, [this] { AboutBox::show(this); });
    help->addAction(tr("调试工具"), this, [this] {
        if (WebView *v = currentView())
            v->browserShowDevTools(0, 0);
    });
    help->addAction(tr("关闭调试"), this, [this] {
        // Every tab is gone through, because the tools may have been opened for one that is no
        // longer in front.
        if (m_tabs) {
            for (int i = 0; i < m_tabs->count(); ++i)
                if (WebView *v = m_tabs->webView(i))
                    v->browserCloseDevTools();
        } else if (m_view) {
            m_view->browserCloseDevTools();
        }
    });
}

// Needs m_tabs with its first tab in place. The actions made here stay null in the other modes,
// which is why the handlers that update them test for null.
void MainWindow::buildToolBar()
{
    WebView *view = m_tabs->currentWebView();
    m_toolBar = addToolBar(tr("Navigation"));
    m_toolBar->setMovable(false);
    // The main window's context menu offers this action to hide the bar; disabling it keeps the
    // bar in view.
    m_toolBar->toggleViewAction()->setEnabled(false);
    m_toolBar->setIconSize(QSize(20, 20));

    m_backAction = new QAction(QIcon(QStringLiteral(":back.png")), QString(), this);
    m_backAction->setShortcuts(backShortcuts());
    m_backAction->setToolTip(tr("后退"));
    m_backAction->setIconVisibleInMenu(false);
    m_backAction->setEnabled(view && view->browserCanGoBack());
    connect(m_backAction, &QAction::triggered, this, [this] {
        if (WebView *v = currentView())
            v->browserGoBack();
    });
    m_toolBar->addAction(m_backAction);

    m_forwardAction = new QAction(QIcon(QStringLiteral(":forward.png")), QString(), this);
    m_forwardAction->setShortcuts(forwardShortcuts());
    m_forwardAction->setToolTip(tr("前进"));
    m_forwardAction->setEnabled(view && view->browserCanGoForward());
    connect(m_forwardAction, &QAction::triggered, this, [this] {
        if (WebView *v = currentView())
            v->browserGoForward();
    });
    m_toolBar->addAction(m_forwardAction);

    m_reloadStopAction = new QAction(refreshIcon(), QString(), this);
    m_reloadStopAction->setToolTip(tr("重新加载页面"));
    connect(m_reloadStopAction, &QAction::triggered, this, [this] {
        WebView *v = currentView();
        if (!v)
            return;
        // The action's data holds the state that handleWebViewLoadProgress stores: 0 while a page
        // loads, so a click stops it, and 100 otherwise, so a click reloads.
        if (m_reloadStopAction->data().toInt() != 0)
            v->browserReload();
        else
            v->browserStopLoad();
    });
    m_toolBar->addAction(m_reloadStopAction);

    m_urlLineEdit = new QLineEdit(this);
    m_urlLineEdit->setEchoMode(QLineEdit::Normal);
    m_urlLineEdit->setFixedHeight(24);
    m_faviconAction = new QAction(this);
    m_urlLineEdit->addAction(m_faviconAction, QLineEdit::LeadingPosition);
    QAction *clear = m_urlLineEdit->addAction(stopIcon(), QLineEdit::TrailingPosition);
    connect(clear, &QAction::triggered, m_urlLineEdit, &QLineEdit::clear);
    m_toolBar->addWidget(m_urlLineEdit);

    connect(m_tabs, &TabWidget::favIconChanged, m_faviconAction, &QAction::setIcon);
    connect(m_urlLineEdit, &QLineEdit::returnPressed, this, [this] {
        // fromUserInput accepts what people type, for instance a bare host name, and adds the
        // scheme.
        if (WebView *v = currentView())
            v->navigate(QUrl::fromUserInput(m_urlLineEdit->text()));
    });
    connect(m_tabs, &TabWidget::urlChanged, this, [this](const QUrl &url) {
        m_urlLineEdit->setText(url.toDisplayString());
        m_urlLineEdit->selectAll();
        // A selection of length zero at position 0 leaves nothing selected and the cursor at the
        // start, so a long address shows its beginning instead of its end.
        m_urlLineEdit->setSelection(0, 0);
    });
    auto *focusUrl = new QAction(this);
    focusUrl->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    // With this focus reason QLineEdit selects its whole text, so typing replaces the address.
    connect(focusUrl, &QAction::triggered, this, [this] { m_urlLineEdit->setFocus(Qt::ShortcutFocusReason); });
    // The action sits in no menu or bar; its shortcut works only because the window itself holds
    // it.
    addAction(focusUrl);
    connect(m_tabs, &TabWidget::loadProgress, this, &MainWindow::handleWebViewLoadProgress);
}

void MainWindow::connectFirstView(WebView *view)
{
    // The window is looked up from the view at each load end, so the handshake goes to the window
    // that holds the view at that time. If that is not a MainWindow, nothing happens.
    connect(view, &QCefView::loadEnd, view, [view] {
        if (auto *window = qobject_cast<MainWindow *>(view->window()))
            window->runPageHandshake();
    });
    connect(view, &QCefView::loadingStateChanged, this, &MainWindow::handleLoadingStateChanged);
    // The session is built after the first view, before any of its loads can report.
    connect(view, &QCefView::loadingStateChanged, this, [this](qint64, bool isLoading) {
        if (isLoading)
            m_session->pageLoadStarted();
    });
    // Connected after the handshake above, so at each load end the handshake runs before the
    // session hears that the load has ended.
    connect(view, &QCefView::loadEnd, this, [this] { m_session->pageLoadEnded(); });
    connect(view, &WebView::openNewTabPage, this, &MainWindow::handleOpenNewTabPage);
}

// The menu entry's check is not quiet; other callers choose through checkVersion. Both need
// m_session, which the constructor makes after the menus.
void MainWindow::handleCheckVersion() { checkVersion(false); }
void MainWindow::checkVersion(bool quiet) { m_session->updater()->checkVersion(quiet); }
void MainWindow::runPageHandshake() { m_session->runPageHandshake(); }

void MainWindow::handleViewUpdateLog()
{
    // No separator is added between the two parts, so serviceBaseUrl() has to end with a slash.
    if (WebView *view = currentView())
        view->navigate(QUrl(serviceBaseUrl() + QStringLiteral("updates_new")));
}

// The window is shown maximised at once, as a plain program's window: the page's surface is
// not made and drawn at a computed size first. The size the window returns to waits for the
// first un-maximise.
QRect MainWindow::restoredFrameGeometry() const { return m_placement->restoredFrameGeometry(); }

// Read once, at the end of the constructor, so setStartInTray affects only windows made after the
// call.
bool MainWindow::s_startInTray = false;
void MainWindow::setStartInTray(bool inTray) { s_startInTray = inTray; }

// m_view stays null in the tab modes and m_tabs in the single one. The result can be null, so
// callers have to test it.
WebView *MainWindow::currentView() const { return m_tabs ? m_tabs->currentWebView() : m_view; }
// Null once the first view has been destroyed, even while other tabs are open.
WebView *MainWindow::firstView() const { return m_firstView.data(); }

void MainWindow::load(const QUrl &url)
{
    if (m_tabs)
        m_tabs->loadHome(url);
    else if (m_view)
        m_view->navigate(url);
}

SysSettingWindow *MainWindow::settingsWindow() const { return m_settingsWindow.data(); }

void MainWindow::openSettingsWindow()
{
    // The QPointer turns null if the settings window is destroyed, and the next opening builds a
    // new one; otherwise the same window is used again.
    if (!m_settingsWindow)
        m_settingsWindow = new SysSettingWindow(
                m_host,
                [this](bool cookies, bool history, bool cache) { return clearBrowsingData(cookies, history, cache); },
                this);
    // Handed over at every opening, because m_hotkeys starts as null and may be set after the
    // settings window was built.
    m_settingsWindow->setHotkeys(m_hotkeys);
    // show() does nothing for a window that is already visible, so one lying behind others is
    // raised and activated instead.
    if (m_settingsWindow->isVisible()) {
        m_settingsWindow->raise();
        m_settingsWindow->activateWindow();
    } else {
        m_settingsWindow->show();
    }
}

bool MainWindow::clearBrowsingData(bool cookies, bool history, bool cache)
{
    Q_UNUSED(history)
    WebView *view = currentView();
    // A view is required even when only the cache or the history is to go. True means that the
    // clearing was requested; the results of the calls are not looked at.
    if ((!cookies && !history && !cache) || !view)
        return false;
    if (cookies)
        view->deleteAllCookie();
    if (cache && QCefContext::instance()) {
        // The engine's cache lives in a folder of its own beneath the cache path; the saved
        // logins share the cache path and must survive.
        QCefContext::instance()->clearHttpCache();
    }
    if (history && QCefContext::instance())
        QCefContext::instance()->clearVisitedLinks();
    return true;
}

void MainWindow::fullScreenRequested(bool bFullScreen)
{
    // When a view's signal leads here, sender() is that view, which need not be the one in front.
    // A direct call has no such sender and falls back to the current view.
    auto *view = qobject_cast<WebView *>(sender());
    if (!view)
        view = currentView();
    m_fullScreen->pageRequested(view, bFullScreen);
}

void MainWindow::toggleFullScreen() { m_fullScreen->toggle(); }

void MainWindow::handleOpenNewTabPage(const QString &strUrl, const QString &)
{
    // Without tabs the request is dropped.
    if (m_tabs)
        m_tabs->createTab(strUrl);
}

void MainWindow::handleLoadingStateChanged(qint64, bool, bool canGoBack, bool canGoForward)
{
    // connectFirstView connects this in every mode, but the buttons exist only with the tool bar.
    // The forward action is made together with the back action, so one null test covers both.
    if (m_mode != TabsWithToolBar || !m_backAction)
        return;
    m_backAction->setEnabled(canGoBack);
    m_forwardAction->setEnabled(canGoForward);
}

void MainWindow::handleWebViewLoadProgress(int progress)
{
    if (!m_reloadStopAction)
        return;
    // Only 1 to 99 counts as loading: 40 shows the stop icon, while 0 and 100 both bring reload
    // back. Data, icon and tooltip have to change together, because the click handler looks at the
    // data alone.
    if (progress > 0 && progress < 100) {
        m_reloadStopAction->setData(0);
        m_reloadStopAction->setIcon(stopIcon());
        m_reloadStopAction->setToolTip(tr("停止加载当前页面"));
    } else {
        m_reloadStopAction->setData(100);
        m_reloadStopAction->setIcon(refreshIcon());
        m_reloadStopAction->setToolTip(tr("重新加载当前页面"));
    }
}

void MainWindow::handleWebViewTitleChanged(const QString &strTitle)
{
    // An empty title, as a page without one may report, leaves the previous window title standing.
    if (!strTitle.isEmpty())
        setWindowTitle(strTitle);
}
