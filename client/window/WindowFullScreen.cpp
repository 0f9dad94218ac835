#include "WindowFullScreen.h"

#include "MenuBarPeek.h"
#include "PassingHint.h"
#include "core/AppSettings.h"
#include "page/WebView.h"

#include <QAction>
#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>

WindowFullScreen::WindowFullScreen(QMainWindow *window, const AppSettings *settings, MenuBarPeek *menuBarPeek)
    : QObject(window), m_window(window), m_settings(settings), m_menuBarPeek(menuBarPeek),
      m_leaveAction(new QAction(window))
{
    // The page keeps Escape for itself; while the window is full screen the window takes it.
    m_leaveAction->setShortcut(QKeySequence(Qt::Key_Escape));
    m_leaveAction->setEnabled(false);
    connect(m_leaveAction, &QAction::triggered, this, &WindowFullScreen::leave);
    window->addAction(m_leaveAction);
    window->installEventFilter(this);
}

bool WindowFullScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange)
        m_leaveAction->setEnabled(m_window->isFullScreen());
    return QObject::eventFilter(watched, event);
}

void WindowFullScreen::pageRequested(WebView *view, bool on)
{
    if (on) {
        enter();
        m_pageView = view;
        if (view) {
            view->showFullScreen();
            view->setFocus(Qt::OtherFocusReason);
        }
    } else {
        if (view)
            view->showNormal();
        if (view == m_pageView)
            m_pageView = nullptr;
        leave();
    }
}

void WindowFullScreen::enter()
{
    if (m_menuBarPeek)
        m_menuBarPeek->end();
    const bool entering = !m_window->isFullScreen();
    if (entering)
        m_menuBarBefore = !m_window->menuBar()->isHidden();
    m_window->menuBar()->hide();
    m_window->showFullScreen();
    if (entering) {
        if (!m_hint)
            m_hint = new PassingHint(m_window, PassingHint::TopCentre);
        m_hint->showText(tr("按 Esc 退出全屏"), 3000);
    }
}

// Escape, Ctrl+Shift+F, the page's own exit. A page that shows an element full screen is told
// to leave too; its answer comes back through pageRequested(false) and finds the window
// restored.
void WindowFullScreen::leave()
{
    if (m_hint)
        m_hint->hide();
    releasePage();
    if (!m_window->isFullScreen() || m_window->isMinimized())
        return;
    m_window->menuBar()->setVisible(m_menuBarBefore);
    m_window->showNormal();
    m_window->showMaximized();
}

// Whoever brings the window back later (tray, hotkey, a second start) gets it maximised, with
// the menu bar the settings ask for.
void WindowFullScreen::minimiseOnClose()
{
    releasePage();
    m_window->menuBar()->setVisible(!m_settings || m_settings->isShowMenuBar);
    m_window->setWindowState((m_window->windowState() & ~Qt::WindowFullScreen) | Qt::WindowMaximized
                             | Qt::WindowMinimized);
}

void WindowFullScreen::releasePage()
{
    if (WebView *view = m_pageView.data()) {
        m_pageView = nullptr;
        view->exitFullScreen();
    }
}

void WindowFullScreen::toggle()
{
    if (m_window->isFullScreen()) {
        leave();
    } else {
        enter();
        m_window->setFocus(Qt::OtherFocusReason);
    }
}
