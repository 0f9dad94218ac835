#pragma once

#include <QObject>

// Tells when the machine's network comes up again (a cable, Wi-Fi, a VPN), as Qt's bearer
// management sees it on Linux (NetworkManager, connman, or the interfaces themselves).
class NetworkWatch : public QObject
{
    Q_OBJECT
public:
    explicit NetworkWatch(QObject *parent = nullptr);

signals:
    void cameUp();
};
