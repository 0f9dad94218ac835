/*
 * Routes a page's new windows and navigations through callbacks its owner can swap at run time,
 * and lets the download record look at console messages before Qt handles them.
 */
#include "ViewPage.h"

ViewPage::ViewPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
    connect(this, &QWebEnginePage::loadStarted, this, [this] { m_downloadSources.pageLoadStarted(); });
}

void ViewPage::setWindowFactory(WindowFactory factory) { m_windowFactory = std::move(factory); }

void ViewPage::setNavigationGate(NavigationGate gate) { m_navigationGate = std::move(gate); }

void ViewPage::setNavigationPolicy(NavigationPolicy policy) { m_navigationPolicy = std::move(policy); }

QWebEnginePage *ViewPage::createWindow(WebWindowType type) { return m_windowFactory ? m_windowFactory(type) : nullptr; }

bool ViewPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (isMainFrame && m_navigationGate) {
        const auto gate = m_navigationGate; // the gate may replace itself while it runs
        return gate(url);
    }
    // Reached by subframes even while a gate is set, and by main-frame navigations only without
    // one. A policy can refuse, but its consent still leaves the last word to the base class.
    if (m_navigationPolicy && !m_navigationPolicy(url, type, isMainFrame))
        return false;
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

void ViewPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                        const QString &sourceId)
{
    // A message that take() claims goes no further.
    if (!m_downloadSources.take(message, sourceId))
        QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceId);
}
