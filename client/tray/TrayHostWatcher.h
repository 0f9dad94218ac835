#pragma once

#include <QObject>
#include <QTimer>

// Tells once when a system tray host appears. A session starts its autostart entries in no
// fixed order, so the client may run before the tray host takes the tray selection.
class TrayHostWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TrayHostWatcher(QObject *parent = nullptr);

signals:
    void trayAvailable();

private:
    void check();

    QTimer m_poll;
};
