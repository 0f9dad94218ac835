#pragma once

#include <QString>

class QSystemTrayIcon;

// Shows notices as balloons of the tray icon and remembers what it showed last, since the
// tray icon cannot be asked.
class TrayBalloon
{
public:
    explicit TrayBalloon(QSystemTrayIcon *tray) : m_tray(tray) { }
    void setTray(QSystemTrayIcon *tray) { m_tray = tray; }

    // Title and text are shortened with shorten(); icon ":AppIcon.ico".
    void show(const QString &title, const QString &text, int msecs);

    QString lastTitle() const { return m_lastTitle; }
    QString lastText() const { return m_lastText; }
    int lastMsecs() const { return m_lastMsecs; }
    int shownCount() const { return m_shown; }

    // At most 15 UTF-16 code units are kept; a longer text gets "..." after them.
    static QString shorten(const QString &text);

private:
    QSystemTrayIcon *m_tray;
    QString m_lastTitle;
    QString m_lastText;
    int m_lastMsecs = 0;
    int m_shown = 0;
};
