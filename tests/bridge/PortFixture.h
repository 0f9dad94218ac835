#pragma once

#include <QHostAddress>
#include <QList>
#include <QRandomGenerator>
#include <QTcpServer>

#include <memory>

// Holds loopback ports the way another program would.
struct PortBlocker
{
    bool block(quint16 port)
    {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress::LocalHost, port))
            return false;
        servers.push_back(std::move(server));
        return true;
    }
    std::vector<std::unique_ptr<QTcpServer>> servers;
};

inline bool isPortFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// A base whose own port and three candidates are free right now; 0 when none was found.
inline quint16 freeBase()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto base = quint16(QRandomGenerator::global()->bounded(20000, 60000));
        if (isPortFree(base) && isPortFree(base + 100) && isPortFree(base + 200) && isPortFree(base + 300))
            return base;
    }
    return 0;
}
