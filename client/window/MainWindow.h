#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QUrl>

class CaptureSigns;
class FindBar;
class GlobalHotkeys;
class MenuBarPeek;
class PagePermissions;
class PagePrinting;
class PageRecovery;
class PageSession;
class QAction;
class QCefSetting;
class QLineEdit;
class QMenu;
class QToolBar;
class QVBoxLayout;
class SessionHost;
class SysSettingWindow;
class TabWidget;
class Tray;
class WebView;
class WindowDownloads;
class WindowFullScreen;
class WindowPlacement;
class WindowZoom;

// The client's one top-level window: menus, the optional navigation tool bar, one view or a
// tab widget of views, full screen and the close policy. The page session and the tray are
// objects of their own that the window holds and asks.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    enum Mode { SingleView = 0, Tabs = 1, TabsWithToolBar = 2 };

    MainWindow(SessionHost *host, const QCefSetting *profile, int mode);
    ~MainWindow() override;

    // A window made after this waits hidden, for the tray icon to bring it.
    static void setStartInTray(bool inTray);

    void load(const QUrl &url);
    void openSettingsWindow();
    SysSettingWindow *settingsWindow() const;
    bool clearBrowsingData(bool cookies, bool history, bool cache);
    void bringToFront();
    // The page session does the work of these two.
    void runPageHandshake();
    void checkVersion(bool quiet);
    // The global hotkeys of the settings, registered now and again whenever they are applied.
    void registerHotkeys();
    GlobalHotkeys *hotkeys() const { return m_hotkeys; }
    void requestQuit();

    WebView *currentView() const;
    WebView *firstView() const;
    // Where the window goes when it is first un-maximised, frame included.
    QRect restoredFrameGeometry() const;
    TabWidget *tabs() const { return m_tabs; }
    QToolBar *navigationBar() const { return m_toolBar; }
    QAction *reloadStopAction() const { return m_reloadStopAction; }
    PageSession *session() const { return m_session; }
    Tray *tray() const { return m_tray; }
    // Built at first use: null until then.
    FindBar *findBar() const { return m_findBar; }
    void openFindBar();
    // The quick-search hotkey's and command's action: the window comes forward with find in page.
    void openQuickSearch();
    void printView(WebView *view);

public slots:
    void closeTab(int index);
    // WindowFullScreen does the work of these two.
    void fullScreenRequested(bool bFullScreen);
    void toggleFullScreen();
    void handleOpenNewTabPage(const QString &strUrl, const QString &strTitle);
    void handleLoadingStateChanged(qint64 browserId, bool isLoading, bool canGoBack, bool canGoForward);
    void handleWebViewLoadProgress(int progress);
    void handleWebViewTitleChanged(const QString &strTitle);
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void handleCheckVersion();
    void handleViewUpdateLog();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void buildToolBar();
    void buildPageToolActions(QMenu *file);
    void buildTray();
    void connectFirstView(WebView *view);
    void watchView(WebView *view);
    void hideToTray();
    // Shows or hides the menu bar for good, kept in "isShowMenuBar" for the next start.
    void setMenuBarShown(bool shown);

    SessionHost *m_host;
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
    QMenu *m_helpMenu = nullptr;
    int m_mode;
    QPointer<SysSettingWindow> m_settingsWindow;
    bool m_quitMark = false;
    Tray *m_tray = nullptr;
    PageSession *m_session = nullptr;
    WindowFullScreen *m_fullScreen = nullptr;
    WindowPlacement *m_placement = nullptr;
    WindowZoom *m_zoom = nullptr;
    WindowDownloads *m_downloads = nullptr;
    PageRecovery *m_recovery = nullptr;
    FindBar *m_findBar = nullptr;
    PagePrinting *m_pagePrinting = nullptr;
    PagePermissions *m_pagePermissions = nullptr; // made at the first request
    CaptureSigns *m_captureSigns = nullptr;
    MenuBarPeek *m_menuBarPeek = nullptr;
    GlobalHotkeys *m_hotkeys = nullptr;
    static bool s_startInTray;
};
