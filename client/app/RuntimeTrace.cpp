/*
 * Writes two optional diagnostic logs: start-up steps with the time since the process began, and
 * periodic counts of live objects. markStartupStep computes its time on each call from a start
 * time read once from /proc, while startLiveObjectReport sets up a timer that recounts on every
 * tick.
 */
#include "RuntimeTrace.h"

#include "Browser.h"
#include "CWebChannel.h"
#include "MainWindow.h"
#include "NotifyWindow.h"
#include "WebSocketTransport.h"

#include <QApplication>
#include <QTimer>
#include <QWebSocket>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStartup, "tarvik.startup", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLive, "tarvik.live", QtWarningMsg)

namespace {

// Milliseconds since the process started, on the monotonic clock that /proc uses.
double msSinceProcessStart()
{
    // The static runs the lambda on the first call only; a failure is kept too, as -1.
    static const double startMs = [] {
        // Field 22 of /proc/self/stat: the start time in clock ticks since boot.
        FILE *stat = std::fopen("/proc/self/stat", "r");
        if (!stat)
            return -1.0;
        char buffer[1024] = {};
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, stat);
        std::fclose(stat);
        buffer[n] = 0;
        // The command name before this parenthesis may itself hold spaces or parentheses, so
        // fields are counted from the last one. p + 2 lands on field 3, and the 19 skipped
        // conversions cover fields 3 to 21, which leaves field 22 for %llu.
        const char *p = std::strrchr(buffer, ')');
        unsigned long long ticks = 0;
        if (!p
            || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                           &ticks)
                       != 1)
            return -1.0;
        // At 100 ticks per second, 250000 ticks give 2500000 ms, in steps of 10 ms.
        return double(ticks) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }();
    timespec now {};
    // This clock also counts time spent suspended, as the start time in /proc does.
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    return startMs < 0 ? -1.0 : nowMs - startMs;
}

void reportLiveObjects()
{
    int popups = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        popups += qobject_cast<NotifyWindow *>(widget) != nullptr;
    int transports = 0, sockets = 0;
    if (MainWindow *window = mainWindow(); window && window->webChannel()) {
        const QList<QWebSocket *> live = window->webChannel()->liveSockets();
        sockets = live.size();
        for (QWebSocket *socket : live)
            transports += socket->findChildren<WebSocketTransport *>().size();
    }
    qCInfo(lcLive, "live: pop-ups %d, transports %d, websockets %d", popups, transports, sockets);
}

} // namespace

void markStartupStep(const char *step)
{
    // The check keeps a disabled category from reading /proc and the clock.
    if (lcStartup().isInfoEnabled())
        qCInfo(lcStartup, "startup: +%.1f ms %s", msSinceProcessStart(), step);
}

void startLiveObjectReport(QObject *context)
{
    if (!lcLive().isInfoEnabled())
        return;
    auto *timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, &reportLiveObjects);
    timer->start(10000);
}
