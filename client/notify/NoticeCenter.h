#pragma once

#include "NoticePolicy.h"
#include "NoticeSound.h"
#include "TrayBalloon.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class JsChannel;
class NotifyManager;
class QSystemTrayIcon;

// The main window's side of notices: reads what the page sends, pops it up through the
// manager or shows it as a tray balloon, plays the sound, and answers balloon clicks.
class NoticeCenter : public QObject
{
    Q_OBJECT
public:
    // tray is null when the system has no tray (then every notice is ignored); manager may
    // be null (then every notice is a balloon).
    NoticeCenter(QSystemTrayIcon *tray, JsChannel *jsChannel, NotifyManager *manager, QObject *parent = nullptr);

    // The tray icon made later, when a tray host appeared after start-up.
    void setTray(QSystemTrayIcon *tray);

    void handleWebNoticeMsg(const QString &strMsg);
    void handleSystemTraymessageClicked();
    // A web notification of a service page, shown as a balloon; a click on it runs onClick and
    // brings the window forward. Nothing without a tray.
    void showWebNotification(const QString &title, const QString &text, std::function<void()> onClick);
    void setSoundSource(const QUrl &source);
    QString lastNoticeMsg() const { return m_lastNoticeMsg; }
    // How long a tray balloon stays, in seconds (the manifest's notice stay time).
    int noticeStayTime() const { return m_noticeStayTime; }
    void setNoticeStayTime(int seconds) { m_noticeStayTime = seconds; }

    const TrayBalloon &balloon() const { return m_balloon; }
    QMediaPlayer *soundPlayer() { return m_sound.player(); }

signals:
    void bringToFrontRequested();
    void soundStarted();

private:
    QSystemTrayIcon *m_tray;
    JsChannel *m_jsChannel;
    NotifyManager *m_manager;
    TrayBalloon m_balloon;
    NoticeSound m_sound;
    QString m_lastNoticeMsg;
    // Set while the balloon on screen is a web notification.
    std::function<void()> m_webNotificationClick;
    int m_noticeStayTime = kDefaultNoticeStaySeconds;
};
