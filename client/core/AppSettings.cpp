/*
 * Keeps the pointer to the preference record, gives a new record its defaults and works out the
 * service address. The address is trimmed and ends in a slash before it becomes the default main
 * page or is checked for validity.
 */
#include "AppSettings.h"

#include "TarvikConfig.h"

#include <QStandardPaths>
#include <QUrl>

namespace {
// Not owned here: setAppSettings() only swaps the pointer and deletes no record.
AppSettings *g_settings = nullptr;

QString rawServiceUrl()
{
    const QString fromEnv = qEnvironmentVariable("TARVIK_SERVICE_URL");
    // An empty variable counts as unset. One of spaces only does not: it becomes "/", which
    // serviceUrlError() reports.
    return fromEnv.isEmpty() ? QStringLiteral(TARVIK_DEFAULT_SERVICE_URL) : fromEnv;
}
} // namespace

AppSettings::AppSettings()
    : version(tarvikVersion()), downloadPath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)),
      openSoftware(QStringLiteral("Ctrl+Alt+R")), quickSearch(QStringLiteral("Ctrl+Alt+S")),
      font(QStringLiteral("微软雅黑")), defaultMainPage(serviceBaseUrl())
{ }

AppSettings *appSettings() { return g_settings; }
void setAppSettings(AppSettings *settings) { g_settings = settings; }

QString tarvikVersion() { return QStringLiteral(TARVIK_VERSION); }
QString tarvikPlatformKey() { return QStringLiteral("linux"); }

QString serviceBaseUrl()
{
    QString url = rawServiceUrl().trimmed();
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

QString serviceUrlError()
{
    const QString text = serviceBaseUrl();
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return QStringLiteral("Tarvik: the service address \"%1\" is not a valid http(s) URL "
                              "(set TARVIK_SERVICE_URL to an address such as https://host/).")
                .arg(rawServiceUrl());
    return QString();
}
