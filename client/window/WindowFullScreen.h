#pragma once

#include <QObject>
#include <QPointer>

struct AppSettings;
class MenuBarPeek;
class PassingHint;
class QAction;
class QMainWindow;
class WebView;

// Full screen of the main window: by the user's toggle, or for a page that shows an element
// full screen; the menu bar hides meanwhile and comes back as it was. While the window is full
// screen it takes Escape, which the page otherwise keeps for itself, and says so on entering.
class WindowFullScreen : public QObject
{
    Q_OBJECT
public:
    // settings decide the menu bar of a window that comes back after being closed full screen;
    // a menu bar that peeks (Alt) goes when the window goes full screen.
    WindowFullScreen(QMainWindow *window, const AppSettings *settings, MenuBarPeek *menuBarPeek);

    void toggle();
    // The page of view shows an element full screen (on) or leaves it.
    void pageRequested(WebView *view, bool on);
    // Every way out of full screen ends here.
    void leave();
    // Closing a full-screen window minimises it.
    void minimiseOnClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void enter();
    void releasePage();

    QMainWindow *m_window;
    const AppSettings *m_settings;
    MenuBarPeek *m_menuBarPeek;
    QAction *m_leaveAction;
    PassingHint *m_hint = nullptr; // made at the first entering
    // The view whose page shows an element full screen; it leaves with the window.
    QPointer<WebView> m_pageView;
    bool m_menuBarBefore = true;
};
