#pragma once

#include <QString>

// Whether the desktop asks applications for dark colours. Asked in the order desktops answer:
// the settings portal (org.freedesktop.appearance color-scheme), then the GTK settings (a
// "-dark" or ":dark" theme, or the dark-theme preference), then KDE's colour scheme.
namespace ColorScheme {

enum class Preference { None, Light, Dark };

// The portal's color-scheme value: 1 prefers dark, 2 prefers light, 0 and others say nothing.
Preference fromPortalValue(uint value);
// gtkTheme: $GTK_THEME; settingsIni: the text of gtk-3.0/settings.ini.
Preference fromGtkSettings(const QString &gtkTheme, const QString &settingsIni);
// The text of kdeglobals: [General] ColorScheme names the scheme ("BreezeDark").
Preference fromKdeGlobals(const QString &kdeGlobals);

// Asks the portal on the session bus (briefly: it may be missing), then reads the files
// below the user's configuration folder.
bool desktopPrefersDark();

} // namespace ColorScheme
