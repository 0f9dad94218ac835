#pragma once

#include <QString>

class QNetworkAccessManager;
class QWidget;

// The box that asks for a proxy's login when the stored one is missing or refused: the user
// name and password, never stored or logged. False when the user cancelled.
bool askProxyLogin(QWidget *parent, const QString &proxyHost, const QString &realm, QString &user, QString &password);

// Answers the manager's proxy logins with that box.
void answerProxyLogins(QNetworkAccessManager *manager);
