/*
 * Decides whether a URL belongs to the service by comparing origins in a normal form: lower-case
 * scheme and host, plus an explicit port. The service address and the settings are read again on
 * each call, so nothing here goes stale. containsOriginHeader checks the shape of the text and
 * passes it to contains, which tries the service address first and the stored main page second.
 */
#include "ServiceOrigins.h"

#include "AppSettings.h"

#include <QUrl>

namespace {

struct Origin
{
    QString scheme;
    QString host;
    int port = -1;

    bool isValid() const { return !scheme.isEmpty() && !host.isEmpty() && port > 0; }
    bool operator==(const Origin &other) const
    {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return 80;
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return 443;
    return -1;
}

Origin originOf(const QUrl &url)
{
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    // A missing port becomes the scheme's default, so an https address without a port equals one
    // with :443.
    return {scheme, url.host().toLower(), url.port(defaultPort(scheme))};
}

Origin serviceOrigin() { return originOf(QUrl(serviceBaseUrl())); }

} // namespace

namespace ServiceOrigins {

bool isAcceptedMainPage(const QUrl &url)
{
    const Origin page = originOf(url);
    const Origin service = serviceOrigin();
    if (!page.isValid() || !service.isValid() || !url.userInfo().isEmpty())
        return false;
    // The second case leaves the port open: with the service on 443, https on port 8443 of its
    // host passes too.
    return page == service || (page.scheme == QLatin1String("https") && page.host == service.host);
}

bool contains(const QUrl &url)
{
    const Origin asked = originOf(url);
    // Two empty origins compare equal, so without this test a bad url would match an unusable
    // service address.
    if (!asked.isValid())
        return false;
    if (asked == serviceOrigin())
        return true;
    const AppSettings *settings = appSettings();
    if (!settings || settings->defaultMainPage.isEmpty())
        return false;
    const QUrl mainPage(settings->defaultMainPage);
    return isAcceptedMainPage(mainPage) && asked == originOf(mainPage);
}

bool containsOriginHeader(const QString &origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    // Even a lone trailing slash counts as a path and is refused.
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return false;
    return contains(url);
}

} // namespace ServiceOrigins
