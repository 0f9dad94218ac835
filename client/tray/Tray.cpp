#include "Tray.h"

#include "TrayBadge.h"
#include "TrayHostWatcher.h"
#include "core/AppSettings.h"
#include "core/SettingsWriter.h"
#include "notify/NoticeCenter.h"
#include "notify/NoticeLog.h"
#include "notify/NotifyManager.h"
#include "tray/StatusNotifierItem.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QMenu>
#include <QTimer>

namespace {

QIcon appIcon() { return QIcon(QStringLiteral(":AppIcon.ico")); }

} // namespace

Tray::Tray(AppSettings *settings, SettingsWriter *writer, const NotifyManager *popups, QObject *parent)
    : QObject(parent), m_settings(settings), m_writer(writer), m_popups(popups)
{ }

void Tray::setNoticeCenter(NoticeCenter *notices) { m_notices = notices; }

void Tray::start(QMenu *menuWithoutTray)
{
    createMenu();
    // A StatusNotifier tray (KDE Plasma, waybar, GNOME's AppIndicator extension) gets our own
    // item whenever it is on the bus, also after start and again after it restarts: Qt's icon
    // looks for such a tray only once, at start. Qt's icon is left for XEmbed trays; made while
    // a watcher is on the bus it would be a second StatusNotifier icon.
    m_statusItem = new StatusNotifierItem(QStringLiteral("tarvik"), this);
    m_statusItem->setTitle(tr("塔维克"));
    m_statusItem->setContextMenu(m_menu);
    connect(m_statusItem, &StatusNotifierItem::activated, this, &Tray::showWindowChosen);
    connect(m_statusItem, &StatusNotifierItem::registered, this, &Tray::useStatusNotifier);
    showUnreadCount();
    if (StatusNotifierItem::watcherPresent()) {
        if (m_notices)
            m_notices->showWithoutTray(); // until the watcher answers, and after
        return;
    }
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        createIcon();
        return;
    }
    // No tray host yet: the icon and its menu come when one appears. Until then notices go to
    // the desktop's notification server, and the recent ones are in menuWithoutTray.
    if (m_notices) {
        m_notices->showWithoutTray();
        if (menuWithoutTray)
            m_notices->attachRecentMenu(menuWithoutTray->addMenu(tr("最近通知")));
    }
    auto *watcher = new TrayHostWatcher(this);
    connect(watcher, &TrayHostWatcher::trayAvailable, this, [this, watcher] {
        watcher->deleteLater();
        if (!m_statusItem->isRegistered())
            createIcon();
    });
    connect(m_statusItem, &StatusNotifierItem::registered, watcher, &QObject::deleteLater);
}

void Tray::createMenu()
{
    m_menu = new QMenu(QApplication::desktop());
    m_menu->addAction(tr("显示主窗口"), this, &Tray::showWindowChosen);
    if (m_notices)
        m_notices->attachRecentMenu(m_menu->addMenu(tr("最近通知")));
    m_menu->addAction(tr("转到最新提醒"), this, [this] {
        if (m_notices)
            m_notices->focusNewestPopup();
    });
    m_menu->addAction(tr("下载"), this, &Tray::downloadsChosen);
    m_menu->addSeparator();
    m_menuBarToggleAction = m_menu->addAction(tr("隐藏菜单栏"), this, &Tray::menuBarToggleChosen);
    m_menu->addAction(tr("设置"), this, &Tray::settingsChosen);
    m_menu->addAction(tr("检查版本"), this, &Tray::checkVersionChosen);
    m_menu->addAction(tr("退出"), this, &Tray::quitChosen);
    // Also when a StatusNotifier tray draws the menu itself.
    connect(m_menu, &QMenu::aboutToShow, this, &Tray::menuAboutToShow);
}

void Tray::createIcon()
{
    m_icon = new QSystemTrayIcon(this);
    showUnreadCount();
    m_icon->setContextMenu(m_menu);
    m_icon->setVisible(true);
    connect(m_icon, &QSystemTrayIcon::activated, this, &Tray::activated);
    connect(m_icon, &QSystemTrayIcon::messageClicked, this, &Tray::messageClicked);
    if (m_notices)
        m_notices->setTray(m_icon);
}

void Tray::useStatusNotifier()
{
    // One icon: an XEmbed tray's icon from before goes (its host may show ours as well).
    if (m_icon) {
        if (m_notices)
            m_notices->setTray(nullptr);
        delete m_icon;
        m_icon = nullptr;
    }
    // Balloons become the desktop's notifications with their click.
    if (m_notices)
        m_notices->showWithoutTray();
}

bool Tray::isShown() const { return m_icon || (m_statusItem && m_statusItem->isRegistered()); }

QString Tray::toolTip() const
{
    if (!m_captureSummary.isEmpty())
        return tr("塔维克 - %1").arg(m_captureSummary);
    if (!m_serviceReachable)
        return tr("塔维克 - 未连接到服务");
    return m_unreadCount > 0 ? tr("塔维克 - %1 条未读").arg(m_unreadCount) : tr("塔维克");
}

void Tray::setUnreadCount(int count)
{
    m_unreadCount = qMax(0, count);
    m_launcherEntry.setCount(m_unreadCount);
    showUnreadCount();
}

void Tray::setServiceReachable(bool reachable)
{
    m_serviceReachable = reachable;
    showToolTip();
}

void Tray::setCaptureSummary(const QString &summary)
{
    m_captureSummary = summary;
    showToolTip();
}

void Tray::showUnreadCount()
{
    // An icon that comes later shows the count then.
    const QIcon icon = TrayBadge::icon(appIcon(), m_unreadCount);
    if (m_icon)
        m_icon->setIcon(icon);
    if (m_statusItem)
        m_statusItem->setIcon(icon);
    showToolTip();
}

void Tray::showToolTip()
{
    if (m_icon)
        m_icon->setToolTip(toolTip());
    if (m_statusItem)
        m_statusItem->setToolTip(toolTip());
}

void Tray::setMenuBarShown(bool shown)
{
    if (m_menuBarToggleAction)
        m_menuBarToggleAction->setText(shown ? tr("隐藏菜单栏") : tr("显示菜单栏"));
}

bool Tray::showBalloon(const QString &title, const QString &text)
{
    logNotice("balloon", {{QStringLiteral("title"), title}, {QStringLiteral("text"), text}});
    return showMessage(title, text, 5000);
}

bool Tray::showMessage(const QString &title, const QString &text, int msecs)
{
    if (m_icon)
        m_icon->showMessage(title, text, appIcon(), msecs);
    else if (isShown() && m_notices)
        m_notices->showDesktopNotice(title, text, msecs);
    else
        return false;
    return true;
}

void Tray::tellStillRunning()
{
    if (m_toldStillRunning || !isShown() || (m_settings && m_settings->toldHiddenToTray))
        return;
    m_toldStillRunning = true;
    if (m_settings)
        m_settings->toldHiddenToTray = true;
    if (m_writer)
        m_writer->saveSetting(QStringLiteral("toldHiddenToTray"), QStringLiteral("OtherSettings"), true);
    // The balloon would cover the first pop-up: it waits until no pop-up is on screen.
    auto *waiting = new QTimer(this);
    waiting->setInterval(300);
    const auto tell = [this, waiting] {
        if (m_popups && !m_popups->visiblePopups().isEmpty())
            return;
        waiting->stop();
        waiting->deleteLater();
        if (isShown())
            showBalloon(tr("塔维克仍在运行"), tr("已隐藏到系统托盘，可从托盘图标重新打开。"));
    };
    connect(waiting, &QTimer::timeout, this, tell);
    waiting->start();
    tell(); // at once when nothing pops up
}

void Tray::showHotkeyFailureBalloon(const QString &desktopShortcutText)
{
    // The icon comes with the first page, and Qt draws the balloon beside it; until the tray
    // host has embedded the icon that place is the screen's corner. Wait for both, 6 s at
    // most; without a tray by then there is no balloon.
    auto *placed = new QTimer(this);
    placed->setInterval(100);
    connect(placed, &QTimer::timeout, this, [this, placed, desktopShortcutText, tries = 60]() mutable {
        const bool placedIcon = m_icon ? !m_icon->geometry().topLeft().isNull() : isShown();
        if (!placedIcon && --tries > 0)
            return;
        placed->stop();
        placed->deleteLater();
        if (!isShown())
            return;
        if (desktopShortcutText.isEmpty()) {
            showMessage(tr("全局热键提醒"), tr("全局热键注册失败，可能和已有软件冲突，请重新设置热键组合"), 3000);
        } else if (!m_toldDesktopBindsKeys) {
            // Nothing the user can change in the client: told once, not at every new setting.
            m_toldDesktopBindsKeys = true;
            showMessage(tr("全局热键提醒"), desktopShortcutText, 10000);
        }
    });
    placed->start();
}
