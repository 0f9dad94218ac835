/*
 * Shows a short text over a window and hides it when a timer runs out. showText() sizes, places
 * and raises the label, and an event filter on the parent window places it again when that window
 * is resized.
 */
#include "PassingHint.h"

#include <QEvent>
#include <QMainWindow>

PassingHint::PassingHint(QWidget *window, Place place) : QLabel(window), m_place(place)
{
    setObjectName(QStringLiteral("passingHint"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("#passingHint { background: rgba(32, 33, 36, 220); color: white; "
                                 "border-radius: 6px; padding: 8px 16px; font-size: 14px; }"));
    hide();
    m_hide.setSingleShot(true);
    connect(&m_hide, &QTimer::timeout, this, &QWidget::hide);
    window->installEventFilter(this);
}

void PassingHint::showText(const QString &text, int durationMs)
{
    // The order matters: place() uses the label's width, which adjustSize() has just fitted to the
    // new text.
    setText(text);
    adjustSize();
    place();
    show();
    raise();
    // Starting a running timer restarts it, so a second text gets its full time.
    m_hide.start(durationMs);
}

bool PassingHint::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden label can wait, since showText() places it anew.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QLabel::eventFilter(watched, event);
}

void PassingHint::place()
{
    const QRect area = parentWidget()->rect();
    const int margin = 16;
    // Below the menu and tool bars, over the page.
    int top = margin;
    // With the central widget 60 pixels down, the hint sits at 76.
    if (auto *window = qobject_cast<QMainWindow *>(parentWidget()); window && window->centralWidget())
        top += window->centralWidget()->geometry().top();
    // In a window 800 wide, a hint of 100 starts at 399 - 50 = 349 when centred, or at 799 - 100 -
    // 16 = 683 on the right.
    const int left = m_place == TopCentre ? area.center().x() - width() / 2 : area.right() - width() - margin;
    move(left, top);
}
