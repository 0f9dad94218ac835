#include "MainWindow.h"

#include "AboutBox.h"
#include "AfterFirstLoad.h"
#include "CaptureSigns.h"
#include "DesktopOpen.h"
#include "MenuBarPeek.h"
#include "MenuStyle.h"
#include "PagePermissions.h"
#include "PageRecovery.h"
#include "PassingHint.h"
#include "TabWidget.h"
#include "WebView.h"
#include "WindowHost.h"
#include "bridge/CWebChannel.h"
#include "bridge/JsChannel.h"
#include "bridge/WebChannelServer.h"
#include "bridge/WebSocketTransport.h"
#include "core/AppSettings.h"
#include "core/StartupTimeline.h"
#include "logins/DataBase.h"
#include "logins/LoginInfoJson.h"
#include "notify/NoticeCenter.h"
#include "notify/NoticeLog.h"
#include "notify/NotifyManager.h"
#include "qcefview/QCefContext.h"
#include "update/Updater.h"
#include "update/VersionManifest.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QJsonObject>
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

// The message of the page's web channel that says it has set itself up.
const int kIdleMessageType = 4;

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
    for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Forward))
        if ((key[0] & ~Qt::KeyboardModifierMask) != Qt::Key_Backspace)
            keys.append(key);
    keys.append(QKeySequence(Qt::Key_Forward));
    return keys;
}

const QIcon &refreshIcon()
{
    static const QIcon icon(QStringLiteral(":refresh.png"));
    return icon;
}

const QIcon &stopIcon()
{
    static const QIcon icon(QStringLiteral(":stop.png"));
    return icon;
}

} // namespace

MainWindow::MainWindow(WindowHost *host, const QCefSetting *profile, int mode)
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

    auto *central = new QWidget(this);
    m_layout = new QVBoxLayout(central);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);

    m_recovery = new PageRecovery(this);
    connect(m_recovery, &PageRecovery::serviceReachableChanged, this, &MainWindow::showTrayToolTip);
    if (m_mode == Tabs || m_mode == TabsWithToolBar) {
        m_tabs = new TabWidget(m_profile, this);
        connect(m_tabs, &TabWidget::viewCreated, this, &MainWindow::watchViewFullScreen);
        connect(m_tabs, &TabWidget::viewCreated, m_recovery, &PageRecovery::watch);
        connect(m_tabs, &TabWidget::viewCreated, this, &MainWindow::watchViewPageTools);
        connect(m_tabs, &TabWidget::viewCreated, this, &MainWindow::watchViewPermissions);
        m_tabs->createTab(QString());
        connect(m_tabs, &QTabWidget::tabCloseRequested, this, &MainWindow::closeTab);
        if (m_mode == TabsWithToolBar)
            buildToolBar();
        m_layout->addWidget(m_tabs);
        connect(m_tabs, &TabWidget::titleChanged, this, &MainWindow::handleWebViewTitleChanged);
        m_firstView = m_tabs->currentWebView();
    } else {
        m_view = new WebView(serviceBaseUrl(), m_profile, this);
        m_view->setPopupsMayBecomeTabs(true);
        watchViewFullScreen(m_view);
        m_recovery->watch(m_view);
        watchViewPageTools(m_view);
        watchViewPermissions(m_view);
        m_layout->addWidget(m_view);
        connect(m_view, &QCefView::titleChanged, this, &MainWindow::handleWebViewTitleChanged);
        m_firstView = m_view;
    }
    if (m_mode != TabsWithToolBar)
        buildHistoryKeys();
    // Looking for a tray host and mapping the icon's window would hold up the first page; the
    // tray waits for the page, and comes before the page handshake (connected next) tells the
    // page that notices may come.
    runAfterFirstLoad(m_firstView, this, [this] { buildTray(); });
    connectFirstView(m_firstView);
    markStartupStep("first view, its load started");

    buildBridge();
    buildUpdater();
    connectDownloads();

    setCentralWidget(central);
    carryMenuShortcuts();
    placeOnScreen();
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
    file->addAction(tr("下载"), this, &MainWindow::openDownloadsWindow, QKeySequence(Qt::CTRL | Qt::Key_J));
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
    m_reloadAction->setShortcuts(QKeySequence::Refresh);
    view->addSeparator();
    // The current level, as a browser's menu shows it; set whenever the menu opens.
    m_zoomLevelAction = view->addAction(QString());
    m_zoomLevelAction->setEnabled(false);
    showZoomLevelInMenu();
    connect(view, &QMenu::aboutToShow, this, &MainWindow::showZoomLevelInMenu);
    QAction *zoomIn = view->addAction(tr("放大"), this, [this] { stepZoom(1); });
    zoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    view->addAction(
            tr("缩小"), this, [this] { stepZoom(-1); }, QKeySequence(Qt::CTRL | Qt::Key_Minus));
    view->addAction(
            tr("重置"), this, [this] { stepZoom(0); }, QKeySequence(Qt::CTRL | Qt::Key_0));
    view->addSeparator();
    QAction *toggleFullScreen = view->addAction(tr("切换全屏"), this, &MainWindow::toggleFullScreen);
    toggleFullScreen->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), QKeySequence(Qt::Key_F11)});
    // Full screen hides the menu bar, and with it the shortcuts of its menus: the window
    // carries this one itself.
    addAction(toggleFullScreen);
    view->addSeparator();
    // Pop-ups never take the keyboard by themselves; this hands it to the newest on request.
    view->addAction(tr("转到最新提醒"), this, &MainWindow::focusNewestNotice,
                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));

    // The page keeps Escape for itself; while the window is full screen the window takes it.
    m_leaveFullScreenAction = new QAction(this);
    m_leaveFullScreenAction->setShortcut(QKeySequence(Qt::Key_Escape));
    m_leaveFullScreenAction->setEnabled(false);
    connect(m_leaveFullScreenAction, &QAction::triggered, this, &MainWindow::leaveFullScreen);
    addAction(m_leaveFullScreenAction);

    help->addAction(tr("隐藏菜单栏"), this, [this] { setMenuBarShown(false); });
    help->addAction(tr("检查版本"), this, &MainWindow::handleCheckVersion);
    help->addAction(tr("关于塔维克"), this, [this] { AboutBox::show(this); });
    help->addAction(tr("调试工具"), this, [this] {
        if (WebView *v = currentView())
            v->browserShowDevTools(0, 0);
    });
    help->addAction(tr("关闭调试"), this, [this] {
        if (m_tabs) {
            for (int i = 0; i < m_tabs->count(); ++i)
                if (WebView *v = m_tabs->webView(i))
                    v->browserCloseDevTools();
        } else if (m_view) {
            m_view->browserCloseDevTools();
        }
    });
}

// A hidden menu bar takes the shortcuts of its menus with it; the window carries them too,
// so they work whether the bar is shown or not.
void MainWindow::carryMenuShortcuts()
{
    QList<QMenu *> menus;
    for (QAction *entry : menuBar()->actions())
        if (entry->menu())
            menus.append(entry->menu());
    while (!menus.isEmpty()) {
        QMenu *menu = menus.takeFirst();
        for (QAction *action : menu->actions()) {
            if (action->menu())
                menus.append(action->menu());
            else if (!action->shortcuts().isEmpty())
                addAction(action);
        }
    }
}

void MainWindow::buildToolBar()
{
    WebView *view = m_tabs->currentWebView();
    m_toolBar = addToolBar(tr("Navigation"));
    m_toolBar->setMovable(false);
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
        if (WebView *v = currentView())
            v->navigate(QUrl::fromUserInput(m_urlLineEdit->text()));
    });
    connect(m_tabs, &TabWidget::urlChanged, this, [this](const QUrl &url) {
        m_urlLineEdit->setText(url.toDisplayString());
        m_urlLineEdit->selectAll();
        m_urlLineEdit->setSelection(0, 0);
    });
    auto *focusUrl = new QAction(this);
    focusUrl->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(focusUrl, &QAction::triggered, this, [this] { m_urlLineEdit->setFocus(Qt::ShortcutFocusReason); });
    addAction(focusUrl);
    connect(m_tabs, &TabWidget::loadProgress, this, &MainWindow::handleWebViewLoadProgress);
}

// Without a tool bar the window still goes back and forward with the browser's keys.
void MainWindow::buildHistoryKeys()
{
    auto *back = new QAction(this);
    back->setShortcuts(backShortcuts());
    connect(back, &QAction::triggered, this, [this] {
        if (WebView *v = currentView())
            v->browserGoBack();
    });
    addAction(back);
    auto *forward = new QAction(this);
    forward->setShortcuts(forwardShortcuts());
    connect(forward, &QAction::triggered, this, [this] {
        if (WebView *v = currentView())
            v->browserGoForward();
    });
    addAction(forward);
}

void MainWindow::connectFirstView(WebView *view)
{
    connect(view, &QCefView::loadEnd, view, [view] {
        if (auto *window = qobject_cast<MainWindow *>(view->window()))
            window->runPageHandshake();
    });
    connect(view, &QCefView::loadingStateChanged, this, &MainWindow::handleLoadingStateChanged);
    connect(view, &QCefView::loadingStateChanged, this, [this](qint64, bool isLoading) {
        if (!isLoading)
            return;
        m_pageLoadEnded = false;
        m_bridgeReadyThisLoad = false;
        m_handshakeOwed = false;
    });
    connect(view, &QCefView::loadEnd, this, [this] {
        m_pageLoadEnded = true;
        m_handshakeOwed = !m_bridgeReadyThisLoad;
    });
    connect(view, &WebView::openNewTabPage, this, &MainWindow::handleOpenNewTabPage);
}

void MainWindow::watchViewFullScreen(WebView *view)
{
    connect(view, &QCefView::fullscreenModeChanged, this, &MainWindow::fullScreenRequested);
}

void MainWindow::watchViewPermissions(WebView *view)
{
    if (!m_captureSigns) {
        m_captureSigns = new CaptureSigns(this);
        connect(m_captureSigns, &CaptureSigns::summaryChanged, this, &MainWindow::showTrayToolTip);
    }
    m_captureSigns->watch(view);
    connect(view, &QCefView::permissionRequested, this,
            [this, view](qint64 requestId, const QUrl &origin, QCefView::PermissionFeature feature) {
                if (!m_pagePermissions)
                    m_pagePermissions = new PagePermissions(this, m_noticeCenter);
                m_pagePermissions->request(view, requestId, origin, feature);
            });
    connect(view, &QCefView::permissionRequestCanceled, this, [this, view](qint64 requestId) {
        if (m_pagePermissions)
            m_pagePermissions->cancel(view, requestId);
    });
}

void MainWindow::buildBridge()
{
    m_jsChannel = new JsChannel();
    m_webChannel = new CWebChannel(webChannelServer());
    m_webChannel->registerObject(QStringLiteral("webobj"), m_jsChannel);
    connect(m_jsChannel, &JsChannel::recvMsgFromHtml, this, &MainWindow::handleWebNoticeMsg, Qt::DirectConnection);
    connect(m_jsChannel, &JsChannel::recvLoginInfoFromHtml, this, &MainWindow::handleSaveLoginInfo,
            Qt::DirectConnection);
    connect(m_jsChannel, &JsChannel::recvDeleteLoginInfoFromHtml, this, &MainWindow::handleDeleteLoginInfo,
            Qt::DirectConnection);
    connect(m_jsChannel, &JsChannel::recvClearLoginInfoFromHtml, this, &MainWindow::handleClearLoginInfo,
            Qt::DirectConnection);
    connect(m_jsChannel, &JsChannel::recvNoReadMsgCountFromHtml, this,
            &MainWindow::handleSetAppilicationIconBadgeNumber, Qt::DirectConnection);
    connect(m_jsChannel, &JsChannel::recvOpenBrowserInfoFromHtml, this, &MainWindow::handleOpenBrowser,
            Qt::DirectConnection);

    // The handshake goes out at the first view's load end; a page whose channel is not ready
    // by then (set up: its "idle" message comes after it has connected to the signals) misses
    // it. The first channel ready after such a load end gets it then; pages of other tabs,
    // whose channels come while no handshake is owed, get none. Pages that already had it
    // hear it again, which only repeats the same states.
    connect(m_webChannel, &CWebChannel::clientConnected, this, [this](WebSocketTransport *client) {
        auto *waiter = new QObject(client); // goes with the client, or once it is ready
        connect(client, &QWebChannelAbstractTransport::messageReceived, waiter,
                [this, client, waiter](const QJsonObject &message) {
                    if (message.value(QLatin1String("type")).toInt() != kIdleMessageType)
                        return;
                    disconnect(client, nullptr, waiter, nullptr);
                    waiter->deleteLater();
                    if (!m_pageLoadEnded) {
                        m_bridgeReadyThisLoad = true;
                    } else if (m_handshakeOwed) {
                        m_handshakeOwed = false;
                        runPageHandshake();
                    }
                });
    });

    NotifyManager *notifyManager = m_host ? m_host->notifyManager() : nullptr;
    m_noticeCenter = new NoticeCenter(m_trayIcon, m_jsChannel, notifyManager, this);
    connect(m_noticeCenter, &NoticeCenter::bringToFrontRequested, this, &MainWindow::bringToFront);
    if (notifyManager)
        notifyManager->setBringToFrontHandler([window = QPointer<MainWindow>(this)] {
            if (window)
                window->bringToFront();
        });
}

void MainWindow::buildUpdater()
{
    m_updater = new Updater(m_host, this, this);
    connect(m_updater, &Updater::serviceSwitchesRead, this, &MainWindow::applyServiceSwitches);
    connect(m_updater, &Updater::mainPageMoved, this, [this](const QUrl &url) {
        // The old main page's origin may no longer be trusted: its pages lose the bridge.
        m_webChannel->closeUntrustedConnections();
        load(url);
    });
    connect(m_updater, &Updater::cookieClearingRequested, this, &MainWindow::clearCookiesAndReload);
    connect(m_updater, &Updater::quitToInstallRequested, this, &MainWindow::quitToInstall);
    connect(m_updater, &Updater::quietUpdateFailed, this, &MainWindow::showDownloadBalloon);
}

void MainWindow::applyServiceSwitches(const VersionManifest &manifest)
{
    if (manifest.noticePolicy && m_host)
        m_host->setNoticePolicy(m_jsChannel, *manifest.noticePolicy);
    if (manifest.noticeStayTime)
        m_noticeCenter->setNoticeStayTime(*manifest.noticeStayTime);
}

void MainWindow::clearCookiesAndReload()
{
    // Only the cookies: the saved-login store lives beneath the cache path.
    if (WebView *view = currentView())
        view->deleteAllCookie();
    load(QUrl(appSettings()->defaultMainPage));
}

void MainWindow::handleCheckVersion() { checkVersion(false); }
void MainWindow::checkVersion(bool quiet) { m_updater->checkVersion(quiet); }
void MainWindow::handleNetworkRequestFinished(QNetworkReply *reply) { m_updater->handleNetworkRequestFinished(reply); }
void MainWindow::downloadNewVersion(const QString &updateUrl, const QString &version)
{
    m_updater->downloadNewVersion(updateUrl, version);
}
void MainWindow::downloadReadyRead() { m_updater->downloadReadyRead(); }
void MainWindow::downloadFinished(QString strVersion) { m_updater->downloadFinished(strVersion); }
void MainWindow::cancelDownload() { m_updater->cancelDownload(); }
void MainWindow::startUpdate() { m_updater->startUpdate(); }
const VersionCheckState &MainWindow::versionCheckState() const { return m_updater->checkState(); }
const DownloadState &MainWindow::downloadState() const { return m_updater->downloadState(); }

void MainWindow::handleViewUpdateLog()
{
    if (WebView *view = currentView())
        view->navigate(QUrl(serviceBaseUrl() + QStringLiteral("updates_new")));
}

// The window is shown maximised at once, as a plain program's window: the page's surface is
// not made and drawn at a computed size first. The size the window returns to waits for the
// first un-maximise.
void MainWindow::placeOnScreen()
{
    m_restoredPlacementOwed = true;
    if (s_startInTray)
        setWindowState(windowState() | Qt::WindowMaximized); // shown so from the tray
    else
        showMaximized();
}

// (available width - 20) x (available height - panel height) at the available area's corner.
// It is the frame's size: the restored window, title bar included, fits the available area.
QRect MainWindow::restoredFrameGeometry() const
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    const QRect full = screen->geometry();
    return QRect(available.topLeft(),
                 QSize(available.width() - 20, available.height() - (full.height() - available.height())));
}

void MainWindow::applyRestoredPlacement()
{
    m_restoredPlacementOwed = false;
    m_restoredPlacementMargins.reset();
    fitRestoredFrame();
    // The window manager frames the restored window a moment later; no event tells when.
    auto *follow = new QTimer(this);
    connect(follow, &QTimer::timeout, this, &MainWindow::fitRestoredFrame);
    follow->start(50);
    QTimer::singleShot(2000, follow, &QObject::deleteLater);
}

// The frame's margins are those of the maximised window until the window manager has framed
// the restored one (a maximised window may lose its borders); the size follows them.
void MainWindow::fitRestoredFrame()
{
    if (windowState() != Qt::WindowNoState)
        return;
    const QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (m_restoredPlacementMargins == margins)
        return;
    m_restoredPlacementMargins = margins;
    const QRect frame = restoredFrameGeometry();
    resize(frame.width() - margins.left() - margins.right(), frame.height() - margins.top() - margins.bottom());
    move(frame.topLeft());
}

bool MainWindow::s_startInTray = false;
void MainWindow::setStartInTray(bool inTray) { s_startInTray = inTray; }

WebView *MainWindow::currentView() const { return m_tabs ? m_tabs->currentWebView() : m_view; }

void MainWindow::load(const QUrl &url)
{
    if (m_tabs)
        m_tabs->loadHome(url);
    else if (m_view)
        m_view->navigate(url);
}

void MainWindow::openSettingsWindow()
{
    if (!m_settingsWindow)
        m_settingsWindow = new SysSettingWindow(
                m_host,
                [this](bool cookies, bool history, bool cache) { return clearBrowsingData(cookies, history, cache); },
                this);
    m_settingsWindow->setHotkeys(m_hotkeys);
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
    auto *view = qobject_cast<WebView *>(sender());
    if (!view)
        view = currentView();
    if (bFullScreen) {
        enterFullScreen();
        m_pageFullScreenView = view;
        if (view) {
            view->showFullScreen();
            view->setFocus(Qt::OtherFocusReason);
        }
    } else {
        if (view)
            view->showNormal();
        if (view == m_pageFullScreenView)
            m_pageFullScreenView = nullptr;
        leaveFullScreen();
    }
}

void MainWindow::enterFullScreen()
{
    m_menuBarPeek->end();
    const bool entering = !isFullScreen();
    if (entering)
        m_menuBarBeforeFullScreen = !menuBar()->isHidden();
    menuBar()->hide();
    showFullScreen();
    if (entering) {
        if (!m_fullScreenHint)
            m_fullScreenHint = new PassingHint(this, PassingHint::TopCentre);
        m_fullScreenHint->showText(tr("按 Esc 退出全屏"), 3000);
    }
}

// Every way out of full screen ends here: Escape, Ctrl+Shift+F, the page's own exit. A page
// that shows an element full screen is told to leave too; its answer comes back through
// fullScreenRequested(false) and finds the window restored.
void MainWindow::leaveFullScreen()
{
    if (m_fullScreenHint)
        m_fullScreenHint->hide();
    releasePageFullScreen();
    if (!isFullScreen() || isMinimized())
        return;
    menuBar()->setVisible(m_menuBarBeforeFullScreen);
    showNormal();
    showMaximized();
}

// Closing a full-screen window minimises it. Whoever brings it back later (tray, hotkey,
// a second start) gets a maximised window with the menu bar the settings ask for.
void MainWindow::minimiseFromFullScreen()
{
    releasePageFullScreen();
    menuBar()->setVisible(!appSettings() || appSettings()->isShowMenuBar);
    setWindowState((windowState() & ~Qt::WindowFullScreen) | Qt::WindowMaximized | Qt::WindowMinimized);
}

void MainWindow::releasePageFullScreen()
{
    if (WebView *view = m_pageFullScreenView.data()) {
        m_pageFullScreenView = nullptr;
        view->exitFullScreen();
    }
}

void MainWindow::toggleFullScreen()
{
    if (isFullScreen()) {
        leaveFullScreen();
    } else {
        enterFullScreen();
        setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        if (m_leaveFullScreenAction)
            m_leaveFullScreenAction->setEnabled(isFullScreen());
        const Qt::WindowStates before = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        if (m_restoredPlacementOwed && windowState() == Qt::WindowNoState && (before & Qt::WindowMaximized)
            && !(before & Qt::WindowFullScreen))
            applyRestoredPlacement();
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::handleOpenNewTabPage(const QString &strUrl, const QString &)
{
    if (m_tabs)
        m_tabs->createTab(strUrl);
}

void MainWindow::handleLoadingStateChanged(qint64, bool, bool canGoBack, bool canGoForward)
{
    if (m_mode != TabsWithToolBar || !m_backAction)
        return;
    m_backAction->setEnabled(canGoBack);
    m_forwardAction->setEnabled(canGoForward);
}

void MainWindow::handleWebViewLoadProgress(int progress)
{
    if (!m_reloadStopAction)
        return;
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
    if (!strTitle.isEmpty())
        setWindowTitle(strTitle);
}

void MainWindow::prepareNoticeSound() { m_noticeCenter->setSoundSource(QUrl(QStringLiteral("qrc:/notice.wav"))); }

void MainWindow::handleWebNoticeMsg(const QString &strMsg) { m_noticeCenter->handleWebNoticeMsg(strMsg); }

void MainWindow::handleSystemTraymessageClicked() { m_noticeCenter->handleSystemTraymessageClicked(); }

void MainWindow::runPageHandshake()
{
    emit m_jsChannel->setClientVersionInHtml(tarvikVersion());
    const AppSettings *settings = appSettings();
    if (!settings)
        return;
    if (settings->isSysNotice)
        emit m_jsChannel->enableWebNotice(true);
    if (!settings->allowSavePassword)
        return;
    emit m_jsChannel->enableSaveLoginInfoInHtml(true);
    // The list follows once the events already waiting have run. A nested event loop here
    // could re-enter the window (a load end, a close) in the middle of the handshake.
    QTimer::singleShot(0, this, [this] {
        const WebView *view = currentView();
        if (view && view->browserGetUrl().endsWith(QLatin1String("/login")))
            sendLoginInfoToHtml();
    });
}

void MainWindow::sendLoginInfoToHtml() { sendLoginList(false); }

void MainWindow::sendLoginList(bool evenWhenEmpty)
{
    DataBase *store = m_host ? m_host->loginStore() : nullptr;
    QList<LoginInfo> logins;
    if (store)
        store->getLoginInfoList(logins);
    if (logins.isEmpty() && !evenWhenEmpty)
        return;
    emit m_jsChannel->recvLoginInfoInHtml(LoginInfoJson::toCompactArray(logins));
}

namespace {

QString saveErrorText(DataBase::SaveError error)
{
    switch (error) {
    case DataBase::SaveError::ReadOnly:
        return MainWindow::tr("登录信息文件或其文件夹不可写");
    case DataBase::SaveError::DiskFull:
        return MainWindow::tr("磁盘空间已满");
    case DataBase::SaveError::NoKey:
        return MainWindow::tr("无法取得加密密钥，密钥环可能未解锁");
    case DataBase::SaveError::Damaged:
        return MainWindow::tr("登录信息文件已损坏");
    case DataBase::SaveError::NotOpen:
        return MainWindow::tr("无法打开登录信息文件");
    case DataBase::SaveError::None:
    case DataBase::SaveError::Failed:
        break;
    }
    return MainWindow::tr("写入登录信息文件出错");
}

} // namespace

void MainWindow::tellLoginNotSaved(const QString &reason)
{
    // Once per run: a page that saves at every login would otherwise repeat it each time.
    // Without a tray icon yet the next failure tells.
    if (m_toldLoginNotSaved || !hasTray())
        return;
    m_toldLoginNotSaved = true;
    const QString title = tr("保存登录信息失败");
    const QString text = tr("登录信息未能保存：%1。").arg(reason);
    logNotice("balloon", {{QStringLiteral("title"), title}, {QStringLiteral("text"), text}});
    showTrayMessage(title, text, 5000);
}

void MainWindow::handleSaveLoginInfo(const QString &strUserName, const QString &strPasswd)
{
    if (strUserName.isEmpty() || strPasswd.isEmpty())
        return;
    DataBase *store = m_host ? m_host->loginStore() : nullptr;
    const bool saved = store && store->saveLoginInfo(strUserName, strPasswd);
    if (!saved)
        tellLoginNotSaved(saveErrorText(store ? store->lastSaveError() : DataBase::SaveError::NotOpen));
    // After a failed save the page gets the list as it is, even an empty one, and so sees that
    // nothing was added.
    sendLoginList(!saved);
}

void MainWindow::handleDeleteLoginInfo(const QString &strUserName)
{
    if (DataBase *store = m_host ? m_host->loginStore() : nullptr)
        store->deleteLoginInfo(strUserName);
}

void MainWindow::handleClearLoginInfo()
{
    if (DataBase *store = m_host ? m_host->loginStore() : nullptr)
        store->clearLoginInfo();
}

void MainWindow::handleOpenBrowser(const QString &strUrl)
{
    if (strUrl.isEmpty())
        return;
    const QUrl url(strUrl, QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return;
    openInDesktopBrowser(url, this);
}
