#pragma once

#include "os/LauncherEntry.h"

#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

struct AppSettings;
class NoticeCenter;
class NotifyManager;
class QAction;
class QMenu;
class SettingsWriter;
class StatusNotifierItem;

// The client's place in the tray: the icon with the unread badge and the tool tip, its menu,
// the balloons beside it, and the watching for a tray host that comes later than the client.
// On StatusNotifier trays the icon is an item of our own, registered whenever such a tray is on
// the bus, and balloons become the desktop's notifications; XEmbed trays get Qt's icon.
// The menu's entries come out as signals; the icon's clicks too. Docks, which show no tray
// icon, get the unread count through the desktop's launcher entry.
class Tray : public QObject
{
    Q_OBJECT
public:
    // settings and writer keep whether the user was told that the client stays in the tray;
    // popups are the pop-ups that such a balloon waits for. Any of them may be null.
    Tray(AppSettings *settings, SettingsWriter *writer, const NotifyManager *popups, QObject *parent = nullptr);

    // The notices' centre gets the icon for its balloons, and its recent notices are in the menu.
    void setNoticeCenter(NoticeCenter *notices);
    // Shows the icon when a tray host is there. Without one the notices go to the desktop's
    // notification server and their recent ones to a submenu of menuWithoutTray, until a host
    // appears and the icon with it.
    void start(QMenu *menuWithoutTray);
    // An XEmbed tray's icon; null on StatusNotifier trays.
    QSystemTrayIcon *icon() const { return m_icon; }
    // Whether a tray shows the client now, either kind.
    bool isShown() const;

    void setUnreadCount(int count);
    void setServiceReachable(bool reachable);
    // What the page captures now ("" for nothing): the tool tip says it first.
    void setCaptureSummary(const QString &summary);
    // The menu's entry that hides or shows the window's menu bar says what it will do.
    void setMenuBarShown(bool shown);

    // A balloon beside the icon, logged as the notices are even when there is no icon yet to
    // show it (then false).
    bool showBalloon(const QString &title, const QString &text);
    // Once per user, the first time the window goes to the tray, or a user who closed it may
    // think the client has ended.
    void tellStillRunning();
    // desktopShortcutText is empty when the client could not register a key; otherwise the
    // desktop binds the keys itself and the user is told once how to set them there.
    void showHotkeyFailureBalloon(const QString &desktopShortcutText);

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void messageClicked();
    // The menu is about to show: its menu-bar entry may be set now.
    void menuAboutToShow();
    void showWindowChosen();
    void downloadsChosen();
    void menuBarToggleChosen();
    void settingsChosen();
    void checkVersionChosen();
    void quitChosen();

private:
    void createMenu();
    void createIcon();
    void useStatusNotifier();
    void showUnreadCount();
    void showToolTip();
    QString toolTip() const;
    // Beside the icon, or as a desktop notification on StatusNotifier trays; not logged.
    bool showMessage(const QString &title, const QString &text, int msecs);

    AppSettings *m_settings;
    SettingsWriter *m_writer;
    const NotifyManager *m_popups;
    QPointer<NoticeCenter> m_notices;
    QMenu *m_menu = nullptr;
    QAction *m_menuBarToggleAction = nullptr;
    QSystemTrayIcon *m_icon = nullptr; // an XEmbed tray's icon
    StatusNotifierItem *m_statusItem = nullptr; // a StatusNotifier tray's icon
    int m_unreadCount = 0;
    bool m_serviceReachable = true;
    QString m_captureSummary;
    bool m_toldStillRunning = false;
    bool m_toldDesktopBindsKeys = false;
    LauncherEntry m_launcherEntry {QGuiApplication::desktopFileName()};
};
