/*
 * Logs each startup step with the time elapsed since the process began. The start time is read
 * from /proc once and kept; every later call only reads the clock and subtracts. If the start time
 * cannot be read, each step shows -1.0 ms.
 */
#include "StartupTimeline.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStartup, "tarvik.startup", QtWarningMsg)

namespace {

// Milliseconds since the process started, on the monotonic clock that /proc uses.
double msSinceProcessStart()
{
    static const double startMs = [] {
        // Field 22 of /proc/self/stat: the start time in clock ticks since boot.
        FILE *stat = std::fopen("/proc/self/stat", "r");
        if (!stat)
            return -1.0;
        char buffer[1024] = {};
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, stat);
        std::fclose(stat);
        buffer[n] = 0;
        // The command name in parentheses may itself hold blanks or ")", so fields are counted
        // from the last ")"; p + 2 is field 3.
        const char *p = std::strrchr(buffer, ')');
        unsigned long long ticks = 0;
        if (!p
            || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                           &ticks)
                       != 1)
            return -1.0;
        // At 100 ticks a second, 250 ticks become 2500 ms.
        return double(ticks) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }();
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    return startMs < 0 ? -1.0 : nowMs - startMs;
}

} // namespace

void markStartupStep(const char *step)
{
    if (lcStartup().isInfoEnabled())
        qCInfo(lcStartup, "startup: +%.1f ms %s", msSinceProcessStart(), step);
}
