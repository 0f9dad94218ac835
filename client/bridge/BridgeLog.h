#pragma once

#include <QLoggingCategory>

// Refused and closed page-bridge connections; never what a page sent.
Q_DECLARE_LOGGING_CATEGORY(lcBridge)
