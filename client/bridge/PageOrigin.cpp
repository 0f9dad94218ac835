/*
 * Reduces an Origin text and the main page's address to scheme, host and port, and compares the
 * two. The main page's address is read anew on each call, so a changed record counts at once.
 */
#include "PageOrigin.h"

#include "core/AppSettings.h"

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
    return {scheme, url.host().toLower(), url.port(defaultPort(scheme))};
}

QString mainPage()
{
    const AppSettings *settings = appSettings();
    return settings ? settings->defaultMainPage : serviceBaseUrl();
}

} // namespace

bool isMainPageOrigin(const QString &origin)
{
    // An Origin header is "scheme://host[:port]" and nothing more.
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return false;
    const Origin asked = originOf(url);
    // The validity test is needed because two empty origins would compare equal.
    return asked.isValid() && asked == originOf(QUrl(mainPage()));
}
