#pragma once

#include <QString>

// The unread count on the program's icon in docks and task managers (Dash to Dock, Plank,
// KDE Plasma's task manager): the com.canonical.Unity.LauncherEntry signal on the session bus,
// which such docks watch from any sender. Where no dock listens, the signal goes nowhere.
class LauncherEntry
{
public:
    // desktopId names the program's desktop entry without ".desktop" ("tarvik").
    explicit LauncherEntry(const QString &desktopId);

    // 0 takes the count off the icon. A count that is already shown is not sent again.
    void setCount(int count);

private:
    QString m_appUri;
    int m_count = 0;
};
