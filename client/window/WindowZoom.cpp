/*
 * Steps the zoom of whichever view is current and shows the result in a passing hint. The factor
 * is kept by the view, not here, so the menu's level is read afresh each time the menu opens and
 * follows a change of tab.
 */
#include "WindowZoom.h"

#include "PassingHint.h"
#include "page/WebView.h"
#include "page/ZoomSteps.h"

#include <QAction>
#include <QMenu>

WindowZoom::WindowZoom(QWidget *window, std::function<WebView *()> currentView)
    : QObject(window), m_window(window), m_currentView(std::move(currentView))
{ }

void WindowZoom::addEntries(QMenu *menu)
{
    // The current level, as a browser's menu shows it; set whenever the menu opens.
    m_levelAction = menu->addAction(QString());
    m_levelAction->setEnabled(false);
    showLevelInMenu();
    connect(menu, &QMenu::aboutToShow, this, &WindowZoom::showLevelInMenu);
    QAction *zoomIn = menu->addAction(tr("放大"), this, [this] { step(1); });
    // Ctrl+= also zooms in, for keyboards where plus needs Shift.
    zoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    menu->addAction(
            tr("缩小"), this, [this] { step(-1); }, QKeySequence(Qt::CTRL | Qt::Key_Minus));
    menu->addAction(
            tr("重置"), this, [this] { step(0); }, QKeySequence(Qt::CTRL | Qt::Key_0));
}

void WindowZoom::step(int direction)
{
    WebView *view = m_currentView();
    if (!view)
        return;
    // Direction 0 skips the step table and gives 1.0; 1 asks for the next factor up, -1 for the
    // next one down.
    const double factor = direction == 0 ? 1.0 : ZoomSteps::next(view->zoomFactor(), direction > 0);
    view->setZoomFactor(factor);
    if (!m_hint)
        m_hint = new PassingHint(m_window, PassingHint::TopRight);
    m_hint->showText(ZoomSteps::percentText(factor), 1500);
}

void WindowZoom::showLevelInMenu()
{
    const WebView *view = m_currentView();
    // Without a view the entry shows the text for 1.0.
    m_levelAction->setText(tr("缩放：%1").arg(ZoomSteps::percentText(view ? view->zoomFactor() : 1.0)));
}
