// The tray icon and its menu, the balloon of a failed hotkey, bringing the window to the front.
#include "MainWindow.h"

#include "CaptureSigns.h"
#include "MenuBarPeek.h"
#include "PageRecovery.h"
#include "TrayBadge.h"
#include "TrayHostWatcher.h"
#include "WindowHost.h"
#include "core/AppSettings.h"
#include "hotkey/QHotkey.h"
#include "notify/NoticeCenter.h"
#include "notify/NoticeLog.h"
#include "notify/NotifyManager.h"
#include "settings/GlobalHotkeys.h"
#include "singleinstance/WindowActivation.h"
#include "tray/StatusNotifierItem.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

void MainWindow::buildTray()
{
    createTrayMenu();
    // A StatusNotifier tray (KDE Plasma, waybar, GNOME's AppIndicator extension) gets our own
    // item whenever it is on the bus, also after start and again after it restarts: Qt's icon
    // looks for such a tray only once, at start. Qt's icon is left for XEmbed trays; made while
    // a watcher is on the bus it would be a second StatusNotifier icon.
    m_statusItem = new StatusNotifierItem(QStringLiteral("tarvik"), this);
    m_statusItem->setTitle(tr("塔维克"));
    m_statusItem->setContextMenu(m_trayMenu);
    connect(m_statusItem, &StatusNotifierItem::activated, this, &MainWindow::bringToFront);
    connect(m_statusItem, &StatusNotifierItem::registered, this, &MainWindow::useStatusNotifierTray);
    showUnreadCount();
    if (StatusNotifierItem::watcherPresent()) {
        if (m_noticeCenter)
            m_noticeCenter->showWithoutTray(); // until the watcher answers, and after
        return;
    }
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        createTrayIcon();
        return;
    }
    // No tray host yet: the icon and its menu come when one appears. Until then notices go to
    // the desktop's notification server, and the recent ones are in the Help menu.
    if (m_noticeCenter) {
        m_noticeCenter->showWithoutTray();
        const auto menus = menuBar()->actions();
        for (QAction *action : menus) {
            if (action->menu() && action->text() == tr("帮助(&H)"))
                m_noticeCenter->attachRecentMenu(action->menu()->addMenu(tr("最近通知")));
        }
    }
    auto *watcher = new TrayHostWatcher(this);
    connect(watcher, &TrayHostWatcher::trayAvailable, this, [this, watcher] {
        watcher->deleteLater();
        if (!m_statusItem->isRegistered())
            createTrayIcon();
    });
    connect(m_statusItem, &StatusNotifierItem::registered, watcher, &QObject::deleteLater);
}

void MainWindow::createTrayMenu()
{
    m_trayMenu = new QMenu(QApplication::desktop());
    m_trayMenu->addAction(tr("显示主窗口"), this, &MainWindow::bringToFront);
    if (m_noticeCenter)
        m_noticeCenter->attachRecentMenu(m_trayMenu->addMenu(tr("最近通知")));
    m_trayMenu->addAction(tr("转到最新提醒"), this, &MainWindow::focusNewestNotice);
    m_trayMenu->addAction(tr("下载"), this, &MainWindow::openDownloadsWindow);
    m_trayMenu->addSeparator();
    m_menuBarToggleAction = m_trayMenu->addAction(tr("隐藏菜单栏"), this, &MainWindow::toggleMenuBar);
    m_trayMenu->addAction(tr("设置"), this, &MainWindow::openSettingsWindow);
    m_trayMenu->addAction(tr("检查版本"), this, &MainWindow::handleCheckVersion);
    m_trayMenu->addAction(tr("退出"), this, &MainWindow::requestQuit);
    // Also when a StatusNotifier tray draws the menu itself.
    connect(m_trayMenu, &QMenu::aboutToShow, this,
            [this] { m_menuBarToggleAction->setText(menuBar()->isHidden() ? tr("显示菜单栏") : tr("隐藏菜单栏")); });
}

void MainWindow::createTrayIcon()
{
    m_trayIcon = new QSystemTrayIcon(this);
    showUnreadCount();
    m_trayIcon->setContextMenu(m_trayMenu);
    m_trayIcon->setVisible(true);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);
    connect(m_trayIcon, &QSystemTrayIcon::messageClicked, this, &MainWindow::handleSystemTraymessageClicked);
    if (m_noticeCenter)
        m_noticeCenter->setTray(m_trayIcon);
}

void MainWindow::useStatusNotifierTray()
{
    // One icon: an XEmbed tray's icon from before goes (its host may show ours as well).
    if (m_trayIcon) {
        if (m_noticeCenter)
            m_noticeCenter->setTray(nullptr);
        delete m_trayIcon;
        m_trayIcon = nullptr;
    }
    // Balloons become the desktop's notifications with their click.
    if (m_noticeCenter)
        m_noticeCenter->showWithoutTray();
}

bool MainWindow::hasTray() const { return m_trayIcon || (m_statusItem && m_statusItem->isRegistered()); }

void MainWindow::showTrayMessage(const QString &title, const QString &text, int msecs)
{
    if (m_trayIcon)
        m_trayIcon->showMessage(title, text, QIcon(QStringLiteral(":AppIcon.ico")), msecs);
    else if (hasTray() && m_noticeCenter)
        m_noticeCenter->showDesktopNotice(title, text, msecs);
}

QString MainWindow::trayToolTip() const
{
    if (m_captureSigns && !m_captureSigns->summary().isEmpty())
        return tr("塔维克 - %1").arg(m_captureSigns->summary());
    if (m_recovery && !m_recovery->serviceReachable())
        return tr("塔维克 - 未连接到服务");
    return m_unreadCount > 0 ? tr("塔维克 - %1 条未读").arg(m_unreadCount) : tr("塔维克");
}

void MainWindow::handleSetAppilicationIconBadgeNumber(int number)
{
    m_unreadCount = qMax(0, number);
    m_launcherEntry.setCount(m_unreadCount);
    if (m_host)
        m_host->setBadgeNumber(number);
    showUnreadCount();
}

void MainWindow::showUnreadCount()
{
    // An icon that comes later shows the count then.
    const QIcon icon = TrayBadge::icon(QIcon(QStringLiteral(":AppIcon.ico")), m_unreadCount);
    if (m_trayIcon)
        m_trayIcon->setIcon(icon);
    if (m_statusItem)
        m_statusItem->setIcon(icon);
    showTrayToolTip();
}

void MainWindow::showTrayToolTip()
{
    if (m_trayIcon)
        m_trayIcon->setToolTip(trayToolTip());
    if (m_statusItem)
        m_statusItem->setToolTip(trayToolTip());
}

void MainWindow::hideToTray()
{
    hide();
    // Once per user, or a user who closed the window may think the client has ended.
    AppSettings *settings = appSettings();
    if (m_toldStillRunning || !hasTray() || (settings && settings->toldHiddenToTray))
        return;
    m_toldStillRunning = true;
    if (settings)
        settings->toldHiddenToTray = true;
    if (m_host)
        m_host->saveSetting(QStringLiteral("toldHiddenToTray"), QStringLiteral("OtherSettings"), true);
    // The balloon would cover the first pop-up: it waits until no pop-up is on screen.
    auto *waiting = new QTimer(this);
    waiting->setInterval(300);
    const auto tell = [this, waiting] {
        const NotifyManager *popups = m_host ? m_host->notifyManager() : nullptr;
        if (popups && !popups->visiblePopups().isEmpty())
            return;
        waiting->stop();
        waiting->deleteLater();
        if (!hasTray())
            return;
        const QString title = tr("塔维克仍在运行");
        const QString text = tr("已隐藏到系统托盘，可从托盘图标重新打开。");
        logNotice("balloon", {{QStringLiteral("title"), title}, {QStringLiteral("text"), text}});
        showTrayMessage(title, text, 5000);
    };
    connect(waiting, &QTimer::timeout, this, tell);
    waiting->start();
    tell(); // at once when nothing pops up
}

void MainWindow::focusNewestNotice()
{
    if (m_noticeCenter)
        m_noticeCenter->focusNewestPopup();
}

void MainWindow::toggleMenuBar()
{
    setMenuBarShown(menuBar()->isHidden() || m_menuBarPeek->isPeeking());
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void MainWindow::setMenuBarShown(bool shown)
{
    m_menuBarPeek->settle();
    menuBar()->setVisible(shown);
    // The choice lasts: the next start builds the window with the bar as it is now.
    if (AppSettings *settings = appSettings())
        settings->isShowMenuBar = shown;
    if (m_host)
        m_host->saveSetting(QStringLiteral("isShowMenuBar"), QStringLiteral("GeneralSettings"), shown);
}

void MainWindow::showHotkeyFailureBalloon()
{
    // The tray icon comes with the first page, and Qt draws the balloon beside it; until the
    // tray host has embedded the icon that place is the screen's corner. Wait for both, 6 s
    // at most; without a tray by then there is no balloon.
    auto *placed = new QTimer(this);
    placed->setInterval(100);
    connect(placed, &QTimer::timeout, this, [this, placed, tries = 60]() mutable {
        const bool placedIcon = m_trayIcon ? !m_trayIcon->geometry().topLeft().isNull() : hasTray();
        if (!placedIcon && --tries > 0)
            return;
        placed->stop();
        placed->deleteLater();
        if (!hasTray())
            return;
        if (!QHotkey::desktopBindsKeys()) {
            showTrayMessage(tr("全局热键提醒"), tr("全局热键注册失败，可能和已有软件冲突，请重新设置热键组合"), 3000);
        } else if (!m_toldDesktopBindsKeys) {
            // Nothing the user can change in the client: told once, not at every new setting.
            m_toldDesktopBindsKeys = true;
            showTrayMessage(tr("全局热键提醒"), GlobalHotkeys::desktopShortcutText(), 10000);
        }
    });
    placed->start();
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::MiddleClick:
        bringToFront();
        break;
    default:
        break;
    }
}

void MainWindow::bringToFront()
{
    if (isVisible() && isMinimized())
        showMaximized();
    // Shows a hidden window; on a Wayland session a shown one is mapped anew to get the keyboard.
    if (!isActiveWindow())
        bringWindowForward(this);
}
