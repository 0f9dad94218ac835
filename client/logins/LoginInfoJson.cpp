/*
 * Builds the JSON text of the saved logins for the login page, putting each name under "telephone"
 * and each password in clear, with no file access.
 */
#include "LoginInfoJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString LoginInfoJson::toCompactArray(const QList<LoginInfo> &logins)
{
    QJsonArray array;
    for (const LoginInfo &login : logins) {
        // QJsonObject keeps its members sorted by key.
        array.append(
                QJsonObject {{QStringLiteral("password"), login.password}, {QStringLiteral("telephone"), login.name}});
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}
