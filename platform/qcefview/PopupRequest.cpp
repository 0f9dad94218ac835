#include "PopupRequest.h"

#include "EngineWindow.h"
#include "ViewPage.h"

QCefView::CefWindowOpenDisposition popupDisposition(QWebEnginePage::WebWindowType type)
{
    switch (type) {
    case QWebEnginePage::WebBrowserTab:
        return QCefView::CEF_WOD_NEW_FOREGROUND_TAB;
    case QWebEnginePage::WebBrowserBackgroundTab:
        return QCefView::CEF_WOD_NEW_BACKGROUND_TAB;
    case QWebEnginePage::WebDialog:
        return QCefView::CEF_WOD_NEW_POPUP;
    case QWebEnginePage::WebBrowserWindow:
        return QCefView::CEF_WOD_NEW_WINDOW;
    }
    return QCefView::CEF_WOD_UNKNOWN;
}

PopupRequest::PopupRequest(ViewPage *page, Decider decider, QObject *parent)
    : QObject(parent), m_page(page), m_decider(std::move(decider))
{
    page->setParent(this);
    page->setNavigationGate([this](const QUrl &target) { return decide(target); });
    // Fallback for a target that shows up without a navigation request.
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) {
        if (!url.isEmpty())
            decide(url);
    });
    // A page that navigates asks first; one that loaded without asking stays empty.
    connect(page, &QWebEnginePage::loadFinished, this,
            [this] { decide(m_page->url().isEmpty() ? QUrl(QStringLiteral("about:blank")) : m_page->url()); });
    connect(page, &QWebEnginePage::windowCloseRequested, this, [this] {
        if (m_decided)
            return;
        m_decided = true;
        m_page->setNavigationGate({});
        deleteLater();
    });
}

QWebEnginePage *PopupRequest::page() const { return m_page; }

bool PopupRequest::decide(const QUrl &target)
{
    if (m_decided)
        return true;
    m_decided = true;
    m_page->setNavigationGate({});
    // Called from inside the engine's navigation: the page goes away later, not now.
    deleteLater();
    if (m_decider(target))
        return false;
    auto *window = new EngineWindow(m_page);
    window->show();
    return true;
}
