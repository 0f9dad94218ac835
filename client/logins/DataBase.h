#pragma once

#include "LoginInfo.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class QSqlQuery;

// The saved-login store: the SQLite file "Databases.db" in the folder given to the
// constructor, table "user", one row per login name, passwords in protected form
// (StoredPassword). The connection is open for the object's whole life or never; while it
// is closed every operation returns false without touching anything.
class DataBase : public QObject
{
    Q_OBJECT

public:
    explicit DataBase(const QString &folder, QObject *parent = nullptr);
    ~DataBase() override;

    // Inserts the row of that name, or replaces the password of the existing row (its
    // position and createdate stay). Fails on an empty password.
    bool saveLoginInfo(const QString &name, const QString &password);
    // Appends every saved login in save order, passwords in clear (empty when unreadable).
    // True when at least one login was appended.
    bool getLoginInfoList(QList<LoginInfo> &list);
    // True also when no row had that name. Names compare exactly.
    bool deleteLoginInfo(const QString &name);
    bool clearLoginInfo();

private:
    bool open(const QString &folder);
    bool ensureTable();
    bool execSql(const QString &statement, QString &error);
    bool execBound(QSqlQuery &query, const QString &statement, const QVariantList &values, QString &error);

    QSqlDatabase m_db;
    bool m_ownsConnection = false;
};
