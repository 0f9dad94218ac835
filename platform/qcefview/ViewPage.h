#pragma once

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

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    WindowFactory m_windowFactory;
    NavigationGate m_navigationGate;
    NavigationPolicy m_navigationPolicy;
};
