#pragma once

#include "NoticePolicy.h"
#include "NoticeSound.h"
#include "RecentNotices.h"
#include "TrayBalloon.h"

#include <QObject>
#include <QString>
#include <QUrl>

class DesktopNotifier;
#include <functional>

class JsChannel;
class NotifyManager;
class QMenu;
class QSystemTrayIcon;

// The main window's side of notices: reads what the page sends, pops it up through the
// manager or shows it as a tray balloon, plays the sound, and answers balloon clicks.
class NoticeCenter : public QObject
{
    Q_OBJECT
public:
    // tray is null when the system has no tray (then every notice is ignored, unless
    // showWithoutTray was called); manager may
    // be null (then every notice is a balloon).
    NoticeCenter(QSystemTrayIcon *tray, JsChannel *jsChannel, NotifyManager *manager, QObject *parent = nullptr);

    // The tray icon made later, when a tray host appeared after start-up.
    void setTray(QSystemTrayIcon *tray);
    // For a desktop without a tray host: notices are no longer ignored while there is no tray
    // icon; pop-ups pop up, and what would be a balloon goes to the desktop's notification
    // server.
    void showWithoutTray();
    // A notice through the desktop's notification server, as is: a click on it is a balloon
    // click. For trays that show no balloons of their own (StatusNotifier trays).
    // undelivered runs when no server took it.
    void showDesktopNotice(const QString &title, const QString &text, int msecs,
                           std::function<void()> undelivered = {});

    // The last notices of this run; a menu made a list of them fills itself when it opens,
    // and an entry opens its notice as a pop-up's "查看详情" does.
    const RecentNotices &recentNotices() const { return m_recent; }
    void attachRecentMenu(QMenu *menu);
    void openRecentNotice(const QString &rawMsg);
    // The pop-up's 接受 / 拒绝 for an invitation in the list.
    void answerInvitation(const QString &busicId, const QString &rawMsg, bool accept);

    // Gives the keyboard to the newest pop-up; nothing when none is on screen.
    void focusNewestPopup();

    void handleWebNoticeMsg(const QString &strMsg);
    void handleSystemTraymessageClicked();
    // A web notification of a service page, shown as a balloon (our own pop-up where neither a
    // tray nor a notification server is there) and kept in 最近通知; a click on it runs onClick
    // and brings the window forward. Nothing without a tray unless showWithoutTray was called.
    void showWebNotification(const QString &title, const QString &text, std::function<void()> onClick);
    void setSoundSource(const QUrl &source);
    QString lastNoticeMsg() const { return m_lastNoticeMsg; }
    // How long a tray balloon stays, in seconds (the manifest's notice stay time).
    int noticeStayTime() const { return m_noticeStayTime; }
    void setNoticeStayTime(int seconds) { m_noticeStayTime = seconds; }

    const TrayBalloon &balloon() const { return m_balloon; }
    NoticeSound &sound() { return m_sound; }
    // Made at the first notice without a tray; null until then.
    DesktopNotifier *desktopNotifier() const { return m_desktop; }

signals:
    void bringToFrontRequested();
    void soundStarted();

private:
    // A tray balloon, or the desktop's notification without a tray icon, or our own pop-up
    // without a notification server either; open is what opening that pop-up does.
    void showBalloon(const QString &title, const QString &text, int msecs, std::function<void()> open);
    void showFallbackPopup(const QString &title, const QString &text, std::function<void()> open);
    void fillRecentMenu(QMenu *menu);

    QSystemTrayIcon *m_tray;
    JsChannel *m_jsChannel;
    NotifyManager *m_manager;
    TrayBalloon m_balloon;
    NoticeSound m_sound;
    RecentNotices m_recent;
    bool m_showWithoutTray = false;
    DesktopNotifier *m_desktop = nullptr;
    QString m_lastNoticeMsg;
    // Set while the balloon on screen is a web notification.
    std::function<void()> m_webNotificationClick;
    int m_noticeStayTime = kDefaultNoticeStaySeconds;
};
