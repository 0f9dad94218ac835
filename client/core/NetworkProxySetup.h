#pragma once

#include <QNetworkProxy>

struct AppSettings;

// The proxy page of the settings ("NetworkProxySettings") turned into Qt Network's
// application proxy, which the client's own requests and the embedded browser both follow.
namespace NetworkProxySetup {

enum Mode { NoProxy = 0, SystemProxy = 1, ManualProxy = 2 };
enum ManualType { HttpProxy = 0, Socks5Proxy = 1 };

struct Choice
{
    // The desktop's and the environment's settings (http_proxy, https_proxy, no_proxy).
    bool useSystem = false;
    // The application proxy when useSystem is false.
    QNetworkProxy proxy {QNetworkProxy::NoProxy};
};

Choice choiceFor(const AppSettings &settings);

// Makes the settings the application's proxy. The engine takes it when its profile is made,
// so the first call comes before that.
void apply(const AppSettings &settings);
// apply() with the settings as stored, for the start before the settings record exists.
void applyStored();

// The embedded browser cannot log in to a SOCKS5 proxy; only the client's own requests use
// the user name and password then.
bool engineMissesLogin(int mode, int type, const QString &user);

} // namespace NetworkProxySetup
