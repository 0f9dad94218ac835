/*
 * Turns proxy preferences into a Choice and installs it process-wide. choiceFor changes no proxy
 * state itself, apply puts its result in force, and applyStored runs the same path on a temporary
 * record.
 */
#include "NetworkProxySetup.h"

#include "AppSettings.h"
#include "ProxyLogin.h"
#include "SettingsStore.h"

#include <QNetworkProxyFactory>

namespace NetworkProxySetup {

Choice choiceFor(const AppSettings &settings)
{
    Choice choice;
    if (settings.proxyMode == SystemProxy) {
        choice.useSystem = true;
        choice.proxy = QNetworkProxy(QNetworkProxy::DefaultProxy);
        return choice;
    }
    // An unknown mode, like NoProxy, keeps the default Choice: a direct connection.
    if (settings.proxyMode != ManualProxy)
        return choice;
    const QString host = settings.proxyHost.trimmed();
    // The range check keeps the later quint16 cast exact; 70000 would otherwise wrap to 4464.
    if (host.isEmpty() || settings.proxyPort < 1 || settings.proxyPort > 65535) {
        // Nothing to connect to: the requests go out directly, as before the proxy was chosen.
        qWarning("The manual proxy has no usable host and port; no proxy is used");
        return choice;
    }
    // Any type other than 1 counts as HTTP.
    const QNetworkProxy::ProxyType type
            = settings.proxyType == Socks5Proxy ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy;
    choice.proxy = QNetworkProxy(type, host, quint16(settings.proxyPort));
    // A password without a user name is ignored.
    if (!settings.proxyUsername.isEmpty()) {
        choice.proxy.setUser(settings.proxyUsername);
        choice.proxy.setPassword(settings.proxyPassword);
    }
    return choice;
}

void apply(const AppSettings &settings)
{
    const Choice choice = choiceFor(settings);
    // Forgets an earlier cancel or confirmed login, so the new proxy can ask again.
    ProxyLogin::reset();
    // Each call replaces what the other one set.
    if (choice.useSystem) {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    } else {
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(choice.proxy);
    }
}

void applyStored()
{
    AppSettings stored;
    SettingsStore::load(stored);
    apply(stored);
}

bool engineMissesLogin(int mode, int type, const QString &user)
{
    return mode == ManualProxy && type == Socks5Proxy && !user.trimmed().isEmpty();
}

} // namespace NetworkProxySetup
