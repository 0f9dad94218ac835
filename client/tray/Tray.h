#pragma once

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

class NoticeCenter;
class QAction;
class QMenu;

// The client's place in the tray: the icon with the unread badge and the tool tip, its menu,
// the balloons beside it, and the watching for a tray host that comes later than the client.
// The menu's entries come out as signals; the icon's clicks too.
class Tray : public QObject
{
    Q_OBJECT
public:
    explicit Tray(QObject *parent = nullptr);

    // The notices' centre gets the icon for its balloons, and its recent notices are in the menu.
    void setNoticeCenter(NoticeCenter *notices);
    // Shows the icon when a tray host is there. Without one the notices go to the desktop's
    // notification server and their recent ones to a submenu of menuWithoutTray, until a host
    // appears and the icon with it.
    void start(QMenu *menuWithoutTray);
    QSystemTrayIcon *icon() const { return m_icon; }

    void setUnreadCount(int count);
    void setServiceReachable(bool reachable);
    // The menu's entry that hides or shows the window's menu bar says what it will do.
    void setMenuBarShown(bool shown);

    // A balloon beside the icon, logged as the notices are; false when there is no icon yet.
    bool showBalloon(const QString &title, const QString &text);
    // The first time the window goes to the tray, or a user who closed it may think the client
    // has ended.
    void tellStillRunning();
    void showHotkeyFailureBalloon();

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void messageClicked();
    void showWindowChosen();
    void downloadsChosen();
    void menuBarToggleChosen();
    void settingsChosen();
    void checkVersionChosen();
    void quitChosen();

private:
    void createIcon();
    void showUnreadCount();
    QString toolTip() const;

    QPointer<NoticeCenter> m_notices;
    QMenu *m_menu = nullptr;
    QAction *m_menuBarToggleAction = nullptr;
    QSystemTrayIcon *m_icon = nullptr;
    int m_unreadCount = 0;
    bool m_serviceReachable = true;
    bool m_toldStillRunning = false;
};
