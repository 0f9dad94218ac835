#pragma once

#include "LoginInfo.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class QSqlError;
class QSqlQuery;

// The saved-login store: the SQLite file "Databases.db" in the folder given to the
// constructor, table "user", one row per login name, passwords in protected form
// (StoredPassword). The connection is open for the object's whole life or never; while it
// is closed every operation returns false without touching anything.
//
// A store that is not a database or whose table has another shape is moved aside
// ("Databases.db.corrupt-YYYYMMDD-hhmmss") and a new one started; a file that may not be
// written is opened for reading only, so the saved logins can still be listed.
class DataBase : public QObject
{
    Q_OBJECT

public:
    // Why the last save was not stored.
    enum class SaveError {
        None,
        NotOpen, // the file could not be opened or made
        ReadOnly, // the file or its folder may not be written
        DiskFull,
        NoKey, // the password could not be protected: no master key now
        Damaged, // a damaged store that could not be moved aside
        Failed,
    };

    explicit DataBase(const QString &folder, QObject *parent = nullptr);
    ~DataBase() override;

    // Inserts the row of that name, or replaces the password of the existing row (its
    // position and createdate stay). Fails on an empty password.
    bool saveLoginInfo(const QString &name, const QString &password);
    SaveError lastSaveError() const { return m_saveError; }
    // Appends every saved login in save order, passwords in clear (empty when unreadable).
    // True when at least one login was appended.
    bool getLoginInfoList(QList<LoginInfo> &list);
    // True also when no row had that name. Names compare exactly.
    bool deleteLoginInfo(const QString &name);
    bool clearLoginInfo();

    QString filePath() const { return m_path; }

private:
    bool open(const QString &folder);
    bool openFile();
    bool startOver();
    bool isDamaged();
    bool hasTableShape();
    bool ensureTable();
    bool writeLogin(const QString &name, const QString &stored, QSqlError *failure);
    SaveError classify(const QSqlError &failure) const;
    bool execSql(const QString &statement, QString &error);
    bool execBound(QSqlQuery &query, const QString &statement, const QVariantList &values, QString &error);

    QSqlDatabase m_db;
    bool m_ownsConnection = false;
    QString m_path;
    // Why the file is closed, or read-only; what a save reports while it stays so.
    SaveError m_openError = SaveError::NotOpen;
    SaveError m_saveError = SaveError::None;
};
