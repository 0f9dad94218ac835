#pragma once

#include "DownloadSources.h"

#include <QWebEnginePage>

#include <functional>

// A page whose new-window requests and navigations can be routed by its owner.
class ViewPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using WindowFactory = std::function<QWebEnginePage *(WebWindowType type)>;
    // Returns whether a main-frame navigation to url may go ahead.
    using NavigationGate = std::function<bool(const QUrl &url)>;
    // Returns whether a navigation may go ahead; asked when no gate is set.
    using NavigationPolicy = std::function<bool(const QUrl &url, NavigationType type, bool isMainFrame)>;

    ViewPage(QWebEngineProfile *profile, QObject *parent);

    void setWindowFactory(WindowFactory factory);
    void setNavigationGate(NavigationGate gate);
    void setNavigationPolicy(NavigationPolicy policy);

    // The origins that may have started a download of url in this page.
    QStringList downloadInitiators(const QUrl &url) const { return m_downloadSources.initiators(url, this->url()); }

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceId) override;

private:
    WindowFactory m_windowFactory;
    NavigationGate m_navigationGate;
    NavigationPolicy m_navigationPolicy;
    DownloadSources m_downloadSources;
};
