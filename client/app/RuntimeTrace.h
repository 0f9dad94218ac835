#pragma once

#include <QLoggingCategory>

class QObject;

// "tarvik.startup": a monotonic timeline from the process start to the first load end, one
// line per step ("startup: +123.4 ms step"); off unless
// QT_LOGGING_RULES="tarvik.startup.info=true".
Q_DECLARE_LOGGING_CATEGORY(lcStartup)
void markStartupStep(const char *step);

// "tarvik.live": every 10 s, the pop-ups, web-channel transports and WebSockets that are
// alive (for long runs); off unless QT_LOGGING_RULES="tarvik.live.info=true".
Q_DECLARE_LOGGING_CATEGORY(lcLive)
void startLiveObjectReport(QObject *context);
