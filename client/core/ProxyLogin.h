#pragma once

#include <QString>

class QNetworkAccessManager;
class QNetworkProxy;
class QWidget;

// The login of the application's HTTP proxy for this run. Some proxies (tinyproxy) answer a
// refused login with 401 instead of 407, which neither the engine nor Qt Network takes for
// the proxy's: the stored login is therefore tried once, by itself, before the first request
// carries it. A login typed into the box serves the rest of the run and is never stored or
// logged; a cancelled box stands until the proxy settings change, so that a refusing proxy
// never brings up one box after another.
namespace ProxyLogin {

enum class Verdict { Accepted, Refused, NoAnswer };

// One tunnel request through proxy to host:port with the login. A tunnel reaches no server,
// so a 401 or 407 can only be the proxy's.
Verdict check(const QNetworkProxy &proxy, const QString &user, const QString &password, const QString &host,
              quint16 port);

// Tries the application proxy's stored login; when the proxy refuses it, the box asks once.
void confirmStoredLogin(QWidget *parent);

// The proxy settings changed: a cancel and the run's login no longer stand.
void reset();

} // namespace ProxyLogin

// A request was asked for the proxy's login: the one already confirmed this run when the
// request has not tried it (user empty), else the box. False when the user cancelled, now or
// earlier in the run.
bool askProxyLogin(QWidget *parent, const QString &proxyHost, const QString &realm, QString &user, QString &password);

// Answers the manager's proxy logins that way.
void answerProxyLogins(QNetworkAccessManager *manager);
