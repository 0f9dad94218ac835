/*
 * Shows a hidden menu bar for a while when Alt is tapped, by watching the whole application's
 * events. A key press decides whether Alt is alone, and its release then starts or ends the peek.
 * Clicks, focus changes, closing menus and window deactivation end it too, some of them only once
 * no popup is open. The peeking flag separates a bar shown for the moment from one the user keeps,
 * so end() leaves the latter alone.
 */
#include "MenuBarPeek.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

MenuBarPeek::MenuBarPeek(QMainWindow *window) : QObject(window), m_window(window)
{
    // The page's own widget has the keyboard, so the keys are seen on their way to it.
    qApp->installEventFilter(this);
    // A null widget means that focus has left the application. A menu is a window of its own, so
    // focus moving into one does not count as leaving.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (m_peeking && (!now || (now->window() != m_window && !qobject_cast<QMenu *>(now->window()))))
            endUnlessAMenuIsOpen();
    });
    for (QAction *entry : window->menuBar()->actions())
        if (QMenu *menu = entry->menu())
            connect(menu, &QMenu::aboutToHide, this, [this] {
                // Moving from one menu to the next hides the first: wait until none is open.
                QTimer::singleShot(0, this, &MenuBarPeek::endUnlessAMenuIsOpen);
            });
}

void MenuBarPeek::end()
{
    if (!m_peeking)
        return;
    // Cleared before hiding, so a focus change that hiding sets off finds no peek left to end.
    m_peeking = false;
    m_window->menuBar()->hide();
}

void MenuBarPeek::start()
{
    m_peeking = true;
    m_window->menuBar()->show();
}

void MenuBarPeek::endUnlessAMenuIsOpen()
{
    if (!QApplication::activePopupWidget())
        end();
}

bool MenuBarPeek::inWindow(QObject *watched) const
{
    auto *widget = qobject_cast<QWidget *>(watched);
    return widget && widget->window() == m_window;
}

bool MenuBarPeek::inMenuBar(QObject *watched) const
{
    // Climbs the parents, because a click may land on a child widget of the bar.
    for (auto *widget = qobject_cast<QWidget *>(watched); widget; widget = widget->parentWidget())
        if (widget == m_window->menuBar())
            return true;
    return false;
}

bool MenuBarPeek::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        // The application filter also sees events sent to objects that are not widgets, such as
        // QWindow; these fail the cast and are skipped.
        if (!inWindow(watched))
            break;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->isAutoRepeat())
            break;
        // Whether the press carries Alt itself depends on the platform.
        m_altAlone = key->key() == Qt::Key_Alt && (key->modifiers() & ~Qt::AltModifier) == Qt::NoModifier;
        break;
    }
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!inWindow(watched) || key->key() != Qt::Key_Alt || key->isAutoRepeat() || !m_altAlone)
            break;
        // An unhandled key release is offered to the parent widgets in turn and comes through this
        // filter each time. Without the reset, one release could start the peek and end it again.
        // With Alt+F the F press has already cleared the flag.
        m_altAlone = false;
        if (m_peeking)
            end();
        else if (m_window->menuBar()->isHidden() && !m_window->isFullScreen())
            start();
        break;
    }
    case QEvent::MouseButtonPress:
        m_altAlone = false;
        if (m_peeking && inWindow(watched) && !inMenuBar(watched))
            end();
        break;
    case QEvent::WindowDeactivate:
        if (m_peeking && watched == m_window)
            endUnlessAMenuIsOpen();
        break;
    default:
        break;
    }
    // Events are watched and not consumed, so the page still receives its keys and clicks.
    return false;
}
