#include "TrayHostWatcher.h"

#include <QSystemTrayIcon>

namespace {
// One check is one question to the X server: who owns the tray selection. Qt tells of a new
// tray manager only through a private interface, so the watcher asks.
constexpr int kPollMs = 1000;
} // namespace

TrayHostWatcher::TrayHostWatcher(QObject *parent) : QObject(parent)
{
    connect(&m_poll, &QTimer::timeout, this, &TrayHostWatcher::check);
    m_poll.start(kPollMs);
}

void TrayHostWatcher::check()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_poll.stop();
    emit trayAvailable();
}
