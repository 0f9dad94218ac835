#pragma once

#include <QHostAddress>

// Who is at the other end of a TCP connection over the loopback interface that this
// process accepted. Each system answers from its own socket table: on Linux the kernel's
// /proc/net/tcp and tcp6 (linux/), elsewhere the owning-process column of the system's
// TCP table.
class LoopbackPeer
{
public:
    // True when the connection's client end, the socket bound to peerAddress:peerPort and
    // connected to localAddress:localPort, belongs to the current user and is held open by
    // this process or one of its descendants (the engine's processes). False when that
    // cannot be told.
    static bool isOwnProcessTree(const QHostAddress &peerAddress, quint16 peerPort, const QHostAddress &localAddress,
                                 quint16 localPort);
};
