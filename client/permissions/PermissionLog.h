#pragma once

#include <QJsonObject>
#include <QLoggingCategory>

// "tarvik.permission": what pages asked to use and what they were answered; only warnings
// unless turned on (QT_LOGGING_RULES="tarvik.permission.info=true").
Q_DECLARE_LOGGING_CATEGORY(lcPermission)

// One line: what, then the fields as compact JSON with every non-ASCII character escaped.
void logPermission(const char *what, const QJsonObject &fields = QJsonObject());
