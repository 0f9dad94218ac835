#pragma once

#include "QCefView.h"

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

signals:
    void openNewTabPage(const QString &strUrl, const QString &strTitle);

protected:
    bool onBeforePopup(qint64 frameId, const QString &targetUrl, const QString &targetFrameName,
                       CefWindowOpenDisposition targetDisposition, QCefSetting &settings,
                       bool &DisableJavascriptAccess) override;
};
