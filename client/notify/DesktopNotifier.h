#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// One notice for the desktop's notification server, as its Notify method takes it.
struct DesktopNotice
{
    QString summary;
    QString body; // plain text; escaped before it goes out
    QStringList actions; // pairs of key and label
    QVariantMap hints;
    int msecs = -1;
    uint replacesId = 0;
    QString icon;
};

// Notices sent to the desktop's notification server (org.freedesktop.Notifications on the
// session bus). Without a bus or a server the notice is only logged.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject *parent = nullptr);

    // A balloon, with one action: clicking it. Asynchronous: the server's answer comes
    // through the event loop. undelivered runs when there is no bus or no server to show it,
    // so that the caller can show it another way.
    void notify(const QString &summary, const QString &body, int msecs, std::function<void()> undelivered = {});
    // Any notice; done is called with the server's id once it has it, or with 0 when it failed.
    void post(const DesktopNotice &notice, std::function<void(uint)> done = {});

signals:
    // The server took the notice under this id.
    void delivered(uint id);
    void failed(const QString &error);
    // The user clicked one of ours (its "default" action).
    void clicked();
    // An action of one of ours.
    void actionInvoked(uint id, const QString &action);
    // The server no longer shows one of ours.
    void closed(uint id);

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    bool m_listening = false;
    QList<uint> m_open; // ours that the server still shows; the newest few
};
