#pragma once

#include "WebView.h"
#include "os/LauncherEntry.h"
#include "settings/SysSettingWindow.h"
#include "update/UpdateState.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QUrl>

#include <optional>

class CWebChannel;
class DownloadManager;
class DownloadsWindow;
class FindBar;
class GlobalHotkeys;
class PagePrinting;
class JsChannel;
class NoticeCenter;
class PageRecovery;
class StatusNotifierItem;
class CaptureSigns;
class MenuBarPeek;
class PassingHint;
class PagePermissions;
class QAction;
class QCefSetting;
class QLineEdit;
class QMenu;
class QNetworkReply;
class QToolBar;
class QVBoxLayout;
class TabWidget;
class Updater;
class WindowHost;
struct VersionManifest;

// The client's one top-level window: menus, the optional navigation tool bar, one view or a
// tab widget of views, the tray icon and the close policy, and the page bridge.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    enum Mode { SingleView = 0, Tabs = 1, TabsWithToolBar = 2 };

    MainWindow(WindowHost *host, const QCefSetting *profile, int mode);
    ~MainWindow() override;

    // A window made after this waits hidden, for the tray icon to bring it.
    static void setStartInTray(bool inTray);

    void load(const QUrl &url);
    void openSettingsWindow();
    SysSettingWindow *settingsWindow() const { return m_settingsWindow.data(); }
    bool clearBrowsingData(bool cookies, bool history, bool cache);
    void bringToFront();
    void runPageHandshake();
    void sendLoginInfoToHtml();
    void checkVersion(bool quiet);
    void prepareNoticeSound();
    void showHotkeyFailureBalloon();
    // The global hotkeys of the settings, registered now and again whenever they are applied.
    void registerHotkeys();
    GlobalHotkeys *hotkeys() const { return m_hotkeys; }
    void requestQuit();
    // The downloads that pages start, and their window; both built at first use.
    DownloadManager *downloads();
    void openDownloadsWindow();

    int mode() const { return m_mode; }
    int unreadCount() const { return m_unreadCount; }
    WebView *currentView() const;
    WebView *firstView() const { return m_firstView.data(); }
    // Where the window goes when it is first un-maximised, frame included.
    QRect restoredFrameGeometry() const;
    TabWidget *tabs() const { return m_tabs; }
    QToolBar *navigationBar() const { return m_toolBar; }
    QAction *reloadStopAction() const { return m_reloadStopAction; }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    JsChannel *jsChannel() const { return m_jsChannel; }
    NoticeCenter *noticeCenter() const { return m_noticeCenter; }
    Updater *updater() const { return m_updater; }
    const VersionCheckState &versionCheckState() const;
    const DownloadState &downloadState() const;
    CWebChannel *webChannel() const { return m_webChannel; }
    // Built at first use: null until then.
    FindBar *findBar() const { return m_findBar; }
    PagePrinting *pagePrinting() const { return m_pagePrinting; }
    void openFindBar();
    // The quick-search hotkey's and command's action: the window comes forward with find in page.
    void openQuickSearch();
    void printView(WebView *view);

public slots:
    void closeTab(int index);
    void fullScreenRequested(bool bFullScreen);
    void toggleFullScreen();
    void handleOpenNewTabPage(const QString &strUrl, const QString &strTitle);
    void handleLoadingStateChanged(qint64 browserId, bool isLoading, bool canGoBack, bool canGoForward);
    void handleWebViewLoadProgress(int progress);
    void handleWebViewTitleChanged(const QString &strTitle);
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void handleSystemTraymessageClicked();
    void handleCheckVersion();
    void handleNetworkRequestFinished(QNetworkReply *reply);
    void handleViewUpdateLog();
    void downloadReadyRead();
    void downloadFinished(QString strVersion);
    void cancelDownload();
    void startUpdate();
    void handleWebNoticeMsg(const QString &strMsg);
    void handleSaveLoginInfo(const QString &strUserName, const QString &strPasswd);
    void handleDeleteLoginInfo(const QString &strUserName);
    void handleClearLoginInfo();
    void handleSetAppilicationIconBadgeNumber(int number);
    void handleOpenBrowser(const QString &strUrl);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildMenus();
    void carryMenuShortcuts();
    void sendLoginList(bool evenWhenEmpty);
    void tellLoginNotSaved(const QString &reason);
    void buildToolBar();
    void buildTray();
    void createTrayIcon();
    void createTrayMenu();
    void useStatusNotifierTray();
    bool hasTray() const;
    // A balloon beside the icon; on StatusNotifier trays a desktop notification.
    void showTrayMessage(const QString &title, const QString &text, int msecs);
    void buildBridge();
    void connectFirstView(WebView *view);
    void placeOnScreen();
    void applyRestoredPlacement();
    void fitRestoredFrame();
    void enterFullScreen();
    void leaveFullScreen();
    void minimiseFromFullScreen();
    void releasePageFullScreen();
    bool askQuitOnLastTab();
    void toggleMenuBar();
    // One browser zoom step in (1) or out (-1) for the current view, or back to 100 % (0).
    void stepZoom(int direction);
    void showZoomLevelInMenu();
    // Shows or hides the menu bar for good, kept in "isShowMenuBar" for the next start.
    void setMenuBarShown(bool shown);
    // Gives the keyboard to the newest pop-up (a reminder or an invitation).
    void focusNewestNotice();
    void hideToTray();
    void showUnreadCount();
    void buildUpdater();
    void applyServiceSwitches(const VersionManifest &manifest);
    void clearCookiesAndReload();
    void downloadNewVersion(const QString &updateUrl, const QString &version);
    void watchViewFullScreen(WebView *view);
    void connectDownloads();
    void showDownloadBalloon(const QString &title, const QString &text);
    // A page of another origin wants to download: true when the user lets it.
    bool askToDownload(const QString &question);
    // Whether quitting may go ahead: nothing downloads, or the user agrees to cancel it.
    bool confirmQuitWhileDownloading();
    void quitToInstall();
    QString trayToolTip() const;
    void showTrayToolTip();
    void buildPageToolActions(QMenu *file);
    void buildHistoryKeys();
    void watchViewPageTools(WebView *view);
    void watchViewPermissions(WebView *view);

    WindowHost *m_host;
    const QCefSetting *m_profile;
    QVBoxLayout *m_layout = nullptr;
    TabWidget *m_tabs = nullptr;
    WebView *m_view = nullptr;
    QPointer<WebView> m_firstView; // its tab may be closed
    QAction *m_backAction = nullptr;
    QAction *m_forwardAction = nullptr;
    QAction *m_stopAction = nullptr;
    QAction *m_reloadAction = nullptr;
    QAction *m_reloadStopAction = nullptr;
    QLineEdit *m_urlLineEdit = nullptr;
    QAction *m_faviconAction = nullptr;
    QToolBar *m_toolBar = nullptr;
    QMenu *m_trayMenu = nullptr;
    QAction *m_menuBarToggleAction = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr; // an XEmbed tray's icon
    StatusNotifierItem *m_statusItem = nullptr; // a StatusNotifier tray's icon
    // Escape, while the window is full screen: the page has the keyboard then.
    QAction *m_leaveFullScreenAction = nullptr;
    // The view whose page shows an element full screen; it leaves with the window.
    QPointer<WebView> m_pageFullScreenView;
    bool m_menuBarBeforeFullScreen = true;
    // Until the first un-maximise, which gives the window its computed size and place.
    bool m_restoredPlacementOwed = false;
    std::optional<QMargins> m_restoredPlacementMargins;
    int m_mode;
    QPointer<SysSettingWindow> m_settingsWindow;
    bool m_quitMark = false;
    bool m_toldLoginNotSaved = false;
    bool m_toldStillRunning = false;
    // The unread count for docks, which show no tray icon.
    LauncherEntry m_launcherEntry {QGuiApplication::desktopFileName()};
    bool m_toldDesktopBindsKeys = false;
    // The first view's current load, and the page bridge at its handshake.
    bool m_pageLoadEnded = false;
    bool m_bridgeReadyThisLoad = false;
    bool m_handshakeOwed = false;
    int m_unreadCount = 0;
    CWebChannel *m_webChannel = nullptr;
    JsChannel *m_jsChannel = nullptr;
    NoticeCenter *m_noticeCenter = nullptr;
    Updater *m_updater = nullptr;
    DownloadManager *m_downloads = nullptr;
    QPointer<DownloadsWindow> m_downloadsWindow;
    PageRecovery *m_recovery = nullptr;
    FindBar *m_findBar = nullptr;
    PagePrinting *m_pagePrinting = nullptr;
    PagePermissions *m_pagePermissions = nullptr; // made at the first request
    CaptureSigns *m_captureSigns = nullptr;
    MenuBarPeek *m_menuBarPeek = nullptr;
    QAction *m_zoomLevelAction = nullptr;
    PassingHint *m_zoomHint = nullptr;
    PassingHint *m_fullScreenHint = nullptr;
    GlobalHotkeys *m_hotkeys = nullptr;
    static bool s_startInTray;
};
