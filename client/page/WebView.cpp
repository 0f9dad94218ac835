/*
 * Puts the client's own rules on top of the embedded browser. Requests for new tabs and proxy
 * logins arrive as signals and are handled within the emit, while pop-ups and navigations arrive
 * as overrides whose false leaves the matter to the engine. Two flags, both off at first, switch
 * the tab and outside-link rules on.
 */
#include "WebView.h"

#include "DesktopOpen.h"
#include "core/AppSettings.h"
#include "core/ProxyLogin.h"
#include "core/ServiceOrigins.h"

WebView::WebView(const QString &url, const QCefSetting *setting, QWidget *parent) : QCefView(url, setting, parent)
{
    connect(
            this, &QCefView::onNewTab, this, [this](const QString &newUrl) { emit openNewTabPage(newUrl, QString()); },
            Qt::DirectConnection);
    // The answer goes back through login, so it must be filled in before the emit returns; a
    // queued call would write through the pointer too late.
    connect(
            this, &QCefView::proxyLoginRequested, this,
            [this](const QString &proxyHost, const QString &realm, QCefProxyLogin *login) {
                login->given = askProxyLogin(window(), proxyHost, realm, login->user, login->password);
            },
            Qt::DirectConnection);
}

void WebView::navigate(const QUrl &url) { navigateToUrl(url.toDisplayString()); }

QUrl WebView::currentUrl() const { return QUrl(browserGetUrl(), QUrl::TolerantMode); }

bool WebView::onBeforePopup(qint64, const QString &, const QString &, CefWindowOpenDisposition targetDisposition,
                            QCefSetting &, bool &)
{
    switch (targetDisposition) {
    case CEF_WOD_SINGLETON_TAB:
    case CEF_WOD_NEW_FOREGROUND_TAB:
    case CEF_WOD_NEW_BACKGROUND_TAB:
    case CEF_WOD_NEW_POPUP:
    case CEF_WOD_NEW_WINDOW:
        break;
    default:
        return false;
    }
    if (!m_popupsMayBecomeTabs)
        return false;
    // Either tab setting is enough; without settings the engine keeps the pop-up.
    const AppSettings *settings = appSettings();
    return settings && (settings->isMultiTab || settings->isBowserMultiTab);
}

bool WebView::onBeforeBrowse(const QUrl &targetUrl, const QUrl &currentUrl, NavigationKind kind, bool isMainFrame)
{
    // Only the user's link clicks: redirects, form posts and script navigations stay, so a
    // sign-in through another site works; so do links on pages that are not the service's.
    if (!m_linksLeavingServiceOpenOutside || !isMainFrame || kind != NavigationLinkClicked)
        return false;
    // Other schemes, such as mailto:, stay with the engine.
    const QString scheme = targetUrl.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    // Only the step from a service page to a foreign one goes outside; links between two service
    // pages stay in the view.
    if (!ServiceOrigins::contains(currentUrl) || ServiceOrigins::contains(targetUrl))
        return false;
    openInDesktopBrowser(targetUrl, window());
    return true;
}
