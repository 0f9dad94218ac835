#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

WindowPlacement::WindowPlacement(QMainWindow *window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

void WindowPlacement::place(bool startInTray)
{
    m_restoredOwed = true;
    if (startInTray)
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized); // shown so from the tray
    else
        m_window->showMaximized();
}

QRect WindowPlacement::restoredFrameGeometry() const
{
    const QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    const QRect full = screen->geometry();
    return QRect(available.topLeft(),
                 QSize(available.width() - 20, available.height() - (full.height() - available.height())));
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange && m_restoredOwed) {
        const Qt::WindowStates before = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        if (m_window->windowState() == Qt::WindowNoState && (before & Qt::WindowMaximized)
            && !(before & Qt::WindowFullScreen))
            applyRestored();
    }
    return QObject::eventFilter(watched, event);
}

void WindowPlacement::applyRestored()
{
    m_restoredOwed = false;
    m_restoredMargins.reset();
    fitRestoredFrame();
    // The window manager frames the restored window a moment later; no event tells when.
    auto *follow = new QTimer(this);
    connect(follow, &QTimer::timeout, this, &WindowPlacement::fitRestoredFrame);
    follow->start(50);
    QTimer::singleShot(2000, follow, &QObject::deleteLater);
}

// The frame's margins are those of the maximised window until the window manager has framed
// the restored one (a maximised window may lose its borders); the size follows them.
void WindowPlacement::fitRestoredFrame()
{
    if (m_window->windowState() != Qt::WindowNoState)
        return;
    const QMargins margins = m_window->windowHandle() ? m_window->windowHandle()->frameMargins() : QMargins();
    if (m_restoredMargins == margins)
        return;
    m_restoredMargins = margins;
    const QRect frame = restoredFrameGeometry();
    m_window->resize(frame.width() - margins.left() - margins.right(),
                     frame.height() - margins.top() - margins.bottom());
    m_window->move(frame.topLeft());
}
