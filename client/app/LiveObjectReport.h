#pragma once

#include <QLoggingCategory>

class QObject;

// "tarvik.live": every 10 s, the pop-ups, web-channel transports and WebSockets that are
// alive (for long runs); off unless QT_LOGGING_RULES="tarvik.live.info=true".
Q_DECLARE_LOGGING_CATEGORY(lcLive)
void startLiveObjectReport(QObject *context);
