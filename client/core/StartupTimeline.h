#pragma once

#include <QLoggingCategory>

// "tarvik.startup": a monotonic timeline from the process start to the first load end, one
// line per step ("startup: +123.4 ms step"); off unless
// QT_LOGGING_RULES="tarvik.startup.info=true".
Q_DECLARE_LOGGING_CATEGORY(lcStartup)
void markStartupStep(const char *step);
