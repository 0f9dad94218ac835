/*
 * Keeps one web view per tab and passes on what the current view reports. New tabs are built in
 * createBackgroundTab(), which connects the view, adds it and announces it with viewCreated;
 * createTab() and newTabAtHome() then select it. Signals from views in the background update their
 * own tab but are not sent on to the window. The last tab is not closed here: closeTab() refuses,
 * and the window decides whether to quit.
 */
#include "TabWidget.h"

#include "core/AppSettings.h"
#include "page/WebView.h"
#include "update/UpdateBoxes.h"

#include <QCursor>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>

TabWidget::TabWidget(const QCefSetting *profile, QWidget *parent) : QTabWidget(parent), m_profile(profile)
{
    QTabBar *bar = tabBar();
    bar->setTabsClosable(true);
    bar->setMovable(true);
    bar->setSelectionBehaviorOnRemove(QTabBar::SelectPreviousTab);
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    bar->installEventFilter(this);
    connect(bar, &QTabBar::customContextMenuRequested, this, &TabWidget::handleContextMenuRequested);
    setDocumentMode(true);
    setElideMode(Qt::ElideRight);
    setStyleSheet(QStringLiteral("QTabBar::tab{width:240}"));
    connect(this, &QTabWidget::currentChanged, this, &TabWidget::handleCurrentChanged);
}

// Gives null for an index out of range, such as the -1 of an empty widget, which callers rely on.
WebView *TabWidget::webView(int index) const { return qobject_cast<WebView *>(widget(index)); }

WebView *TabWidget::currentWebView() const { return webView(currentIndex()); }

int TabWidget::indexOfView(WebView *view) const { return indexOf(view); }

bool TabWidget::isCurrent(WebView *view) const { return view && currentWidget() == view; }

bool TabWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tabBar() && event->type() == QEvent::MouseButtonDblClick) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Double-clicking the empty part of the bar opens a tab; on a tab the event takes its
        // usual way.
        if (tabBar()->tabAt(mouse->pos()) == -1) {
            createTab(QString());
            return true;
        }
    }
    return QTabWidget::eventFilter(watched, event);
}

void TabWidget::connectView(WebView *view)
{
    connect(view, &QCefView::titleChanged, this, [this, view](const QString &title) {
        // Looked up at each signal, because tabs can be moved and a fixed index would go stale. A
        // view already taken out but not yet deleted gives -1 and is ignored.
        const int index = indexOfView(view);
        if (index < 0)
            return;
        setTabText(index, title);
        setTabToolTip(index, title);
        if (isCurrent(view))
            emit titleChanged(title);
    });
    connect(view, &QCefView::addressChanged, this, [this, view](qint64, const QString &url) {
        const int index = indexOfView(view);
        if (index < 0)
            return;
        // The address is stored with the tab, so it follows the tab when the user drags it
        // elsewhere.
        tabBar()->setTabData(index, url);
        if (isCurrent(view))
            emit urlChanged(QUrl(url, QUrl::TolerantMode));
    });
    connect(view, &QCefView::loadingProgressChanged, this, [this, view](double progress) {
        // The fraction becomes a whole percentage: 0.5 is sent as 50.
        if (isCurrent(view))
            emit loadProgress(int(progress * 100));
    });
    connect(view, &QCefView::faviconChanged, this, [this, view](const QIcon &icon) {
        const int index = indexOfView(view);
        if (index < 0)
            return;
        setTabIcon(index, icon);
        if (isCurrent(view))
            emit favIconChanged(icon);
    });
}

WebView *TabWidget::createBackgroundTab(const QString &strUrl)
{
    const QString url = strUrl.isEmpty() ? serviceBaseUrl() : strUrl;
    auto *view = new WebView(url, m_profile, this);
    view->setPopupsMayBecomeTabs(true);
    // Connected before addTab(), so nothing the view reports from then on is missed.
    connectView(view);
    addTab(view, tr("塔维克"));
    // Sent once the view has its tab, so receivers can already find its index.
    emit viewCreated(view);
    // A page behind the current one is not laid out by the tab widget, so it takes the current
    // page's size.
    if (QWidget *current = currentWidget())
        view->resize(current->size());
    view->show();
    return view;
}

WebView *TabWidget::createTab(const QString &strUrl)
{
    WebView *view = createBackgroundTab(strUrl);
    setCurrentWidget(view);
    return view;
}

void TabWidget::newTabAtHome()
{
    WebView *view = createBackgroundTab(QString());
    setCurrentWidget(view);
    // The view starts at the service's base address and moves on to the home page, which stays
    // unset until loadHome() has run.
    if (!m_homeUrl.isEmpty())
        view->navigate(m_homeUrl);
}

void TabWidget::setUrl(const QUrl &url)
{
    if (WebView *view = currentWebView())
        view->navigate(url);
}

void TabWidget::loadHome(const QUrl &url)
{
    // Remembered even if there is no current view to load it, so later new tabs still open there.
    m_homeUrl = url;
    setUrl(url);
}

void TabWidget::closeTab(int index)
{
    if (count() <= 1)
        return;
    WebView *view = webView(index);
    if (!view)
        return;
    // Read before removeTab(), which moves the focus and would hide whether the closing page had
    // it. The focus may sit in a child of the view, hence the ancestor check.
    QWidget *focused = window()->focusWidget();
    const bool hadFocus = focused && (focused == view || view->isAncestorOf(focused));
    removeTab(index);
    if (hadFocus && count() > 0)
        if (WebView *next = currentWebView())
            next->setFocus(Qt::OtherFocusReason);
    // removeTab() does not delete the page. Deletion waits for the event loop, as the call may
    // come from one of the view's own signals.
    view->deleteLater();
}

void TabWidget::closeOtherTabs(int index)
{
    // Goes from the right end down, so closing a tab does not shift those still to be closed. With
    // five tabs and index 2 it closes 4 and 3, then 1 and 0, and the kept tab ends up at 0.
    for (int i = count() - 1; i > index && count() > 1; --i)
        closeTab(i);
    for (int i = index - 1; i >= 0 && count() > 1; --i)
        closeTab(i);
}

void TabWidget::cloneTab(int index)
{
    if (webView(index))
        createTab(QString());
}

void TabWidget::reloadTab(int index)
{
    if (WebView *view = webView(index))
        view->browserReload();
}

void TabWidget::reloadAllTabs()
{
    for (int i = 0; i < count(); ++i)
        reloadTab(i);
}

void TabWidget::handleCurrentChanged(int index)
{
    // No tab is left, so empty values clear what the receivers still show of the last page.
    if (index == -1) {
        emit titleChanged(QString());
        emit urlChanged(QUrl());
        emit favIconChanged(QIcon());
        return;
    }
    if (WebView *view = webView(index))
        emit urlChanged(view->currentUrl());
}

void TabWidget::handleContextMenuRequested(const QPoint &pos)
{
    QMenu menu;
    menu.addAction(tr("新标签"), this, &TabWidget::newTabAtHome, QKeySequence(Qt::CTRL | Qt::Key_T));
    // A click beside the tabs gives -1, and the menu then offers just the entries that need no
    // particular tab.
    const int index = tabBar()->tabAt(pos);
    if (index != -1) {
        menu.addAction(tr("复制标签"), this, [this, index] { cloneTab(index); });
        menu.addSeparator();
        // The window decides, as for the tab bar's close button: the last tab ends the client.
        menu.addAction(
                tr("关闭标签"), this, [this, index] { emit tabCloseRequested(index); },
                QKeySequence(Qt::CTRL | Qt::Key_W));
        menu.addAction(tr("关闭其他标签"), this, [this, index] { closeOtherTabs(index); });
        menu.addSeparator();
        QAction *reload = menu.addAction(tr("刷新标签"), this, [this, index] { reloadTab(index); });
        reload->setShortcuts(QKeySequence::Refresh);
    } else {
        menu.addSeparator();
    }
    menu.addAction(tr("重新加载所有标签"), this, &TabWidget::reloadAllTabs);
    // Blocks until the menu closes, which lets the menu live on the stack.
    menu.exec(QCursor::pos());
}

bool TabWidget::askQuitOnLastTab(QWidget *window)
{
    QMessageBox box(QMessageBox::Warning, tr("塔维克"), tr("确定关闭当前标签页后退出吗？"),
                    QMessageBox::Yes | QMessageBox::No, window);
    box.setDefaultButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(tr("是"));
    box.button(QMessageBox::No)->setText(tr("否"));
    UpdateBoxes::fitSize(box);
    // Esc or closing the box counts as No, the box's one rejecting button, so quitting takes an
    // explicit Yes.
    return box.exec() == QMessageBox::Yes;
}
