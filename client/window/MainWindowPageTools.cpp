// Printing and find in page, and what the window watches of every view: full screen,
// the page's recovery, printing, the link rule and the permission questions.
#include "MainWindow.h"

#include "TabWidget.h"
#include "page/CaptureSigns.h"
#include "page/FindBar.h"
#include "page/PagePermissions.h"
#include "page/PagePrinting.h"
#include "page/PageRecovery.h"
#include "page/WebView.h"
#include "session/PageSession.h"
#include "tray/Tray.h"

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

void MainWindow::watchView(WebView *view)
{
    connect(view, &QCefView::fullscreenModeChanged, this, &MainWindow::fullScreenRequested);
    m_recovery->watch(view);
    connect(view, &QCefView::printRequested, this, [this, view] { printView(view); });
    // The browser mode navigates as a browser does.
    view->setLinksLeavingServiceOpenOutside(m_mode != TabsWithToolBar);
    if (!m_captureSigns) {
        m_captureSigns = new CaptureSigns(this);
        connect(m_captureSigns, &CaptureSigns::summaryChanged, m_tray,
                [this] { m_tray->setCaptureSummary(m_captureSigns->summary()); });
    }
    m_captureSigns->watch(view);
    connect(view, &QCefView::permissionRequested, this,
            [this, view](qint64 requestId, const QUrl &origin, QCefView::PermissionFeature feature) {
                if (!m_pagePermissions)
                    m_pagePermissions = new PagePermissions(this, m_session->noticeCenter());
                m_pagePermissions->request(view, requestId, origin, feature);
            });
    connect(view, &QCefView::permissionRequestCanceled, this, [this, view](qint64 requestId) {
        if (m_pagePermissions)
            m_pagePermissions->cancel(view, requestId);
    });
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
