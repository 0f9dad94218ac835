#pragma once

#include <QObject>

#include <functional>

class PassingHint;
class QAction;
class QMenu;
class QWidget;
class WebView;

// The browser zoom of the window's current view: the View menu's level and its steps in, out
// and back to 100 %, each step shown for a moment in the window's corner.
class WindowZoom : public QObject
{
    Q_OBJECT
public:
    WindowZoom(QWidget *window, std::function<WebView *()> currentView);

    // The level entry and the three steps with their keys, added to menu.
    void addEntries(QMenu *menu);
    // One step in (1) or out (-1), or back to 100 % (0).
    void step(int direction);

private:
    void showLevelInMenu();

    QWidget *m_window;
    std::function<WebView *()> m_currentView;
    QAction *m_levelAction = nullptr;
    PassingHint *m_hint = nullptr; // made at the first step
};
