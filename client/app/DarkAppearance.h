#pragma once

class QApplication;
class QCefConfig;

// The desktop's dark preference reaches the client's windows (a dark palette, which the
// pop-up and downloads styles follow) and the page (prefers-color-scheme: dark).
namespace DarkAppearance {

// Before the engine starts: its dark switch is read once.
void applyDesktopPreference(QApplication &app, QCefConfig &config);

} // namespace DarkAppearance
