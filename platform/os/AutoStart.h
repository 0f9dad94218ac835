#pragma once

#include <QString>

// Start with the user's session: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/Tarvik.desktop (default ~/.config).
class AutoStart
{
public:
    static QString entryPath();
    static bool isEnabled();
    // Enabling writes the entry atomically with Exec = the absolute path of
    // executablePath; disabling removes it. False when the change failed.
    static bool setEnabled(bool enabled, const QString &executablePath);

    // executablePath as one Exec argument: quoted when it holds reserved
    // characters, with '%' doubled and the value escaped as a desktop-file string.
    static QString execValue(const QString &executablePath);
};
