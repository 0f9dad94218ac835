// Printing, find in page and zoom, and the link rule of the views.
#include "MainWindow.h"

#include "FindBar.h"
#include "PagePrinting.h"
#include "PassingHint.h"
#include "TabWidget.h"
#include "WebView.h"
#include "ZoomSteps.h"

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>

void MainWindow::buildPageToolActions(QMenu *file)
{
    QAction *print = file->addAction(
            tr("打印"), this, [this] { printView(currentView()); }, QKeySequence(QKeySequence::Print));
    QAction *find = file->addAction(tr("查找"), this, &MainWindow::openFindBar, QKeySequence(QKeySequence::Find));
    // A hidden menu bar takes its menus' shortcuts along: the window carries these itself.
    addAction(print);
    addAction(find);
}

void MainWindow::watchViewPageTools(WebView *view)
{
    connect(view, &QCefView::printRequested, this, [this, view] { printView(view); });
    // The browser mode navigates as a browser does.
    view->setLinksLeavingServiceOpenOutside(m_mode != TabsWithToolBar);
}

void MainWindow::openFindBar()
{
    WebView *view = currentView();
    if (!view)
        return;
    if (!m_findBar) {
        m_findBar = new FindBar(this);
        m_layout->addWidget(m_findBar);
        // The bar searches one view: another tab closes it, with its highlight.
        if (m_tabs)
            connect(m_tabs, &QTabWidget::currentChanged, m_findBar, [this] {
                if (m_findBar->isVisible())
                    m_findBar->closeBar();
            });
    }
    m_findBar->openFor(view);
}

void MainWindow::printView(WebView *view)
{
    if (!view)
        return;
    if (!m_pagePrinting)
        m_pagePrinting = new PagePrinting(this);
    m_pagePrinting->print(view, windowTitle());
}

void MainWindow::stepZoom(int direction)
{
    WebView *view = currentView();
    if (!view)
        return;
    const double factor = direction == 0 ? 1.0 : ZoomSteps::next(view->zoomFactor(), direction > 0);
    view->setZoomFactor(factor);
    if (!m_zoomHint)
        m_zoomHint = new PassingHint(this, PassingHint::TopRight);
    m_zoomHint->showText(ZoomSteps::percentText(factor), 1500);
}

void MainWindow::showZoomLevelInMenu()
{
    const WebView *view = currentView();
    m_zoomLevelAction->setText(tr("缩放：%1").arg(ZoomSteps::percentText(view ? view->zoomFactor() : 1.0)));
}
