#pragma once

#include <QJsonObject>
#include <QLoggingCategory>

// "tarvik.notice": what the notice flow shows and sounds; only warnings unless turned on
// (QT_LOGGING_RULES="tarvik.notice.info=true").
Q_DECLARE_LOGGING_CATEGORY(lcNotice)

// One line: what, then the fields as compact JSON with every non-ASCII character escaped,
// so the line reads the same in any locale.
void logNotice(const char *what, const QJsonObject &fields = QJsonObject());
