#pragma once

#include <QString>

// Start with the user's session: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/Tarvik.desktop (default ~/.config).
class AutoStart
{
public:
    static QString entryPath();
    // The argument that the entry passes: the client was started by the session.
    static QString startArgument() { return QStringLiteral("--autostart"); }

    static bool isEnabled();
    // Enabling writes the entry atomically with Exec = the absolute path of
    // executablePath and startArgument(); disabling removes it. False when the change failed.
    static bool setEnabled(bool enabled, const QString &executablePath);
    // Rewrites an existing entry that differs from the one setEnabled(true) writes (an older
    // version's, one of a moved installation). Without an entry nothing is written; false
    // when the rewrite failed.
    static bool refresh(const QString &executablePath);

    // executablePath as one Exec argument: quoted when it holds reserved
    // characters, with '%' doubled and the value escaped as a desktop-file string.
    static QString execValue(const QString &executablePath);
};
