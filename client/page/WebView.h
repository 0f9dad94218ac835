#pragma once

#include "qcefview/QCefView.h"

#include <QUrl>

// The client's page view: the embedded browser with the client's pop-up policy. In a tabbed
// main window a page's wish for a new window becomes a new tab (openNewTabPage).
class WebView : public QCefView
{
    Q_OBJECT
public:
    WebView(const QString &url, const QCefSetting *setting, QWidget *parent = nullptr);

    void navigate(const QUrl &url);
    QUrl currentUrl() const;
    // Views of the main window may turn a page's new window into a tab (the tab settings
    // decide); any other view leaves it to the engine.
    void setPopupsMayBecomeTabs(bool may) { m_popupsMayBecomeTabs = may; }
    // A link on one of the service's pages that leads away from the service opens in the
    // desktop's browser, and the service stays in the view. Off: the view navigates as a
    // browser does.
    void setLinksLeavingServiceOpenOutside(bool outside) { m_linksLeavingServiceOpenOutside = outside; }

signals:
    void openNewTabPage(const QString &strUrl, const QString &strTitle);

protected:
    bool onBeforePopup(qint64 frameId, const QString &targetUrl, const QString &targetFrameName,
                       CefWindowOpenDisposition targetDisposition, QCefSetting &settings,
                       bool &DisableJavascriptAccess) override;
    bool onBeforeBrowse(const QUrl &targetUrl, const QUrl &currentUrl, NavigationKind kind, bool isMainFrame) override;

private:
    bool m_popupsMayBecomeTabs = false;
    bool m_linksLeavingServiceOpenOutside = false;
};
