#pragma once

class QUrl;
class QWidget;

// Opens a web address in the desktop's browser. The desktop's opener (xdg-open) starts even
// when no browser is installed and only then fails: its end is watched, and a box over parent
// tells the user when the address could not be opened.
void openInDesktopBrowser(const QUrl &url, QWidget *parent);
