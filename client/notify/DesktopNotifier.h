#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// Notices for a desktop without a tray: sent to the desktop's notification server
// (org.freedesktop.Notifications on the session bus). Without a bus or a server the notice is
// only logged.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject *parent = nullptr);

    // Asynchronous: the server's answer comes through the event loop. undelivered runs when
    // there is no bus or no server to show it, so that the caller can show it another way.
    void notify(const QString &summary, const QString &body, int msecs, std::function<void()> undelivered = {});

signals:
    // The server took the notice under this id.
    void delivered(uint id);
    void failed(const QString &error);
    // The user clicked one of ours (its "default" action).
    void clicked();

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    bool m_listening = false;
    QList<uint> m_open; // ours that the server still shows; the newest few
};
