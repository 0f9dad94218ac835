/*
 * Shortens a notice's title and text, records both, then shows them as a tray balloon and logs
 * what was shown.
 */
#include "TrayBalloon.h"

#include "NoticeLog.h"

#include <QIcon>
#include <QSystemTrayIcon>

namespace {
constexpr int kBalloonChars = 15;
}

QString TrayBalloon::shorten(const QString &text)
{
    if (text.size() <= kBalloonChars)
        return text;
    return text.left(kBalloonChars) + QLatin1String("...");
}

void TrayBalloon::show(const QString &title, const QString &text, int msecs)
{
    m_lastTitle = shorten(title);
    m_lastText = shorten(text);
    m_lastMsecs = msecs;
    ++m_shown;
    // The record above is already updated, so without a tray icon the call still counts but
    // displays and logs nothing.
    if (!m_tray)
        return;
    m_tray->showMessage(m_lastTitle, m_lastText, QIcon(QStringLiteral(":AppIcon.ico")), msecs);
    logNotice("balloon", {{QStringLiteral("title"), m_lastTitle},
                          {QStringLiteral("text"), m_lastText},
                          {QStringLiteral("msecs"), msecs}});
}
