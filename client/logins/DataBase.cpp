#include "DataBase.h"

#include "StoredPassword.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLogins, "tarvik.logins")

namespace {

const char Table[] = "user";
const char FileName[] = "Databases.db";

QString withTable(const char *statement) { return QString::fromLatin1(statement).arg(QLatin1String(Table)); }

// One level in the usual case; the parents too when the data folder is not there yet.
bool prepareFolder(const QString &folder)
{
    if (QDir(folder).exists())
        return true;
    if (!QDir().mkpath(folder))
        return false;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

// The file exists owner-only before SQLite opens it; SQLite gives its journal the mode of
// the database file. A file left by an older version is narrowed as well.
bool prepareFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

} // namespace

DataBase::DataBase(const QString &folder, QObject *parent) : QObject(parent)
{
    if (open(folder))
        ensureTable();
}

DataBase::~DataBase()
{
    if (!m_ownsConnection)
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

bool DataBase::open(const QString &folder)
{
    // The store is the client's only SQL user, so it takes the default connection. A second
    // store would replace the first one's connection; it stays closed instead.
    if (folder.isEmpty() || QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)))
        return false;
    if (!prepareFolder(folder))
        return false;
    const QString path = QDir(folder).filePath(QLatin1String(FileName));
    if (!prepareFile(path))
        return false;

    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    m_ownsConnection = true;
    m_db.setDatabaseName(path);
    if (!m_db.open())
        return false;

    // Rollback journal with a full sync at every commit: a save that returned true survives
    // a killed process and a power cut, and no -wal/-shm files lie beside the database.
    // Deleted rows are overwritten, not left in free pages.
    QString error;
    execSql(QStringLiteral("PRAGMA journal_mode=DELETE"), error);
    execSql(QStringLiteral("PRAGMA synchronous=FULL"), error);
    execSql(QStringLiteral("PRAGMA secure_delete=ON"), error);
    return true;
}

bool DataBase::ensureTable()
{
    QString error;
    QSqlQuery count(m_db);
    // The table name is a constant, never outside input.
    if (execBound(count, withTable("select count(*) from sqlite_master where type='table' and name='%1'"), {}, error)
        && count.next() && count.value(0).toInt() >= 1)
        return true;
    return execSql(withTable("CREATE TABLE %1 (id INTEGER PRIMARY KEY NOT NULL, name VARCHAR(40) NOT NULL, "
                             "password VARCHAR(100) NOT NULL, url VARCHAR(255), ext VARCHAR(255), createdate DATE)"),
                   error);
}

bool DataBase::saveLoginInfo(const QString &name, const QString &password)
{
    if (!m_db.isOpen())
        return false;
    // Nothing is written unless the password could be protected.
    QString stored;
    if (!StoredPassword::protectPassword(password, &stored)) {
        qCWarning(lcLogins) << "Did not save a login: its password could not be protected";
        return false;
    }

    QString error;
    QSqlQuery count(m_db);
    const bool known = execBound(count, withTable("select count(*) from %1 where name = ?"), {name}, error)
                       && count.next() && count.value(0).toInt() >= 1;
    QSqlQuery write(m_db);
    if (known)
        return execBound(write, withTable("update %1 set password = ? where name = ?"), {stored, name}, error);
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return execBound(write, withTable("insert into %1 (name, password, createdate) values (?, ?, ?)"),
                     {name, stored, now}, error);
}

bool DataBase::getLoginInfoList(QList<LoginInfo> &list)
{
    if (!m_db.isOpen())
        return false;
    QString error;
    QSqlQuery query(m_db);
    if (!execBound(query, withTable("select name, password from %1 order by id asc"), {}, error))
        return false;
    const int before = list.size();
    while (query.next()) {
        LoginInfo login;
        login.name = query.value(0).toString();
        StoredPassword::unprotectPassword(query.value(1).toString(), &login.password);
        list.append(login);
    }
    return list.size() > before;
}

bool DataBase::deleteLoginInfo(const QString &name)
{
    if (!m_db.isOpen())
        return false;
    QString error;
    QSqlQuery query(m_db);
    return execBound(query, withTable("delete from %1 where name = ?"), {name}, error);
}

bool DataBase::clearLoginInfo()
{
    if (!m_db.isOpen())
        return false;
    QString error;
    return execSql(withTable("delete from %1"), error);
}

bool DataBase::execSql(const QString &statement, QString &error)
{
    QSqlQuery query(m_db);
    return execBound(query, statement, {}, error);
}

bool DataBase::execBound(QSqlQuery &query, const QString &statement, const QVariantList &values, QString &error)
{
    if (!m_db.isOpen()) {
        error = QStringLiteral("database not open");
        return false;
    }
    query.setForwardOnly(true);
    bool ok = query.prepare(statement);
    if (ok) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok)
        error = query.lastError().text();
    return ok;
}
