#pragma once

#include "TarvikProcess.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// One line of Tarvik's "tarvik.notice" log category ("balloon", "sound started", "pop-up")
// with its JSON fields. TarvikProcess::setEnv turns the category on before the start:
// QT_LOGGING_RULES="tarvik.notice.info=true", QT_MESSAGE_PATTERN="%{category}: %{message}".
struct NoticeLine
{
    QString what;
    QJsonObject fields;
};

// The notice lines in what Tarvik wrote so far, in order.
QList<NoticeLine> noticeLines(const TarvikProcess &tarvik);
