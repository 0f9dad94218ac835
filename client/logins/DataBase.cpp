#include "DataBase.h"

#include "StoredPassword.h"
#include "os/PrivateFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLogins, "tarvik.logins")

namespace {

const char Table[] = "user";
const char FileName[] = "Databases.db";

// Primary result codes of SQLite, which the driver reports as the native error code.
constexpr int SqliteCorrupt = 11;
constexpr int SqliteFull = 13;
constexpr int SqliteNotADatabase = 26;

QString withTable(const char *statement) { return QString::fromLatin1(statement).arg(QLatin1String(Table)); }

int sqliteCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xff : -1;
}

bool isDamage(const QSqlError &error)
{
    const int code = sqliteCode(error);
    return code == SqliteCorrupt || code == SqliteNotADatabase;
}

DataBase::SaveError fromErrno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return DataBase::SaveError::ReadOnly;
    case ENOSPC:
    case EDQUOT:
        return DataBase::SaveError::DiskFull;
    default:
        return DataBase::SaveError::NotOpen;
    }
}

bool mayWrite(const QString &path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; }

bool noSpaceLeft(const QString &folder)
{
    struct statvfs fs;
    return ::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 && fs.f_bavail == 0;
}

// The file exists owner-only before SQLite opens it; SQLite gives its journal the mode of
// the database file. A file left by an older version is narrowed as well. 0 or the errno.
int prepareFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    const int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// QFile::rename never replaces a file, so two stores moved aside in one second both stay.
bool moveAside(const QString &path, const QString &aside)
{
    if (QFile::rename(path, aside))
        return true;
    for (int n = 2; n < 10; ++n) {
        if (QFile::rename(path, aside + QLatin1Char('-') + QString::number(n)))
            return true;
    }
    return false;
}

} // namespace

DataBase::DataBase(const QString &folder, QObject *parent) : QObject(parent) { open(folder); }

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
    // One level in the usual case; the parents too when the data folder is not there yet.
    if (!PrivateFolder::make(folder, 1)) {
        m_openError = fromErrno(errno);
        return false;
    }
    m_path = QDir(folder).filePath(QLatin1String(FileName));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    m_ownsConnection = true;
    m_db.setDatabaseName(m_path);
    return openFile() && ensureTable();
}

bool DataBase::openFile()
{
    const int error = prepareFile(m_path);
    m_openError = error == 0 ? SaveError::None : fromErrno(error);
    // A file that may not be written still lists its logins; saves then fail and say why.
    if (m_openError != SaveError::None && (m_openError != SaveError::ReadOnly || !QFileInfo::exists(m_path)))
        return false;
    m_db.setConnectOptions(m_openError == SaveError::ReadOnly ? QStringLiteral("QSQLITE_OPEN_READONLY") : QString());
    if (!m_db.open()) {
        m_openError = SaveError::NotOpen;
        return false;
    }
    if (isDamaged())
        return startOver();

    // Rollback journal with a full sync at every commit: a save that returned true survives
    // a killed process and a power cut, and no -wal/-shm files lie beside the database.
    // Deleted rows are overwritten, not left in free pages.
    QString ignored;
    execSql(QStringLiteral("PRAGMA journal_mode=DELETE"), ignored);
    execSql(QStringLiteral("PRAGMA synchronous=FULL"), ignored);
    execSql(QStringLiteral("PRAGMA secure_delete=ON"), ignored);
    return true;
}

// Not a database, or pages that do not read back: checked once at the start, so that the
// first save does not go into a file that keeps nothing.
bool DataBase::isDamaged()
{
    QSqlQuery check(m_db);
    check.setForwardOnly(true);
    if (!check.exec(QStringLiteral("PRAGMA quick_check")))
        return isDamage(check.lastError());
    return !check.next() || check.value(0).toString() != QLatin1String("ok");
}

// The logins are in that file, so it is kept for whoever wants to recover them; the store
// goes on in a new one.
bool DataBase::startOver()
{
    m_db.close();
    const QString aside = m_path + QStringLiteral(".corrupt-")
                          + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    const QString journal = m_path + QStringLiteral("-journal");
    if (!moveAside(m_path, aside)) {
        qCWarning(lcLogins) << "The login store is damaged and could not be moved aside:" << m_path;
        m_openError = SaveError::Damaged;
        return false;
    }
    // A journal left beside it belongs to the old file and would be played into the new one.
    if (QFileInfo::exists(journal))
        moveAside(journal, aside + QStringLiteral("-journal"));
    qCWarning(lcLogins) << "The login store was damaged; moved aside to" << aside;
    return openFile() && ensureTable();
}

bool DataBase::hasTableShape()
{
    QString error;
    QSqlQuery columns(m_db);
    if (!execBound(columns, withTable("PRAGMA table_info(%1)"), {}, error))
        return false;
    // What the store reads and writes: id as the row's key, name, password and createdate.
    // Any other column must take a row that leaves it out.
    QStringList needed {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("password"),
                        QStringLiteral("createdate")};
    while (columns.next()) {
        const QString name = columns.value(1).toString();
        const bool notNull = columns.value(3).toInt() != 0;
        const bool hasDefault = !columns.value(4).isNull();
        const bool isRowKey
                = columns.value(5).toInt() == 1
                  && columns.value(2).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        if (name == QLatin1String("id") && !isRowKey)
            return false;
        if (!needed.removeOne(name) && notNull && !hasDefault)
            return false;
    }
    return needed.isEmpty();
}

bool DataBase::ensureTable()
{
    QString error;
    QSqlQuery kind(m_db);
    // The table name is a constant, never outside input.
    if (!execBound(kind, withTable("select type from sqlite_master where name='%1'"), {}, error))
        return false;
    if (kind.next()) {
        if (kind.value(0).toString() == QLatin1String("table") && hasTableShape())
            return true;
        // Something else under the table's name: the store cannot work in this file.
        kind.finish();
        return startOver();
    }
    kind.finish();
    return execSql(withTable("CREATE TABLE %1 (id INTEGER PRIMARY KEY NOT NULL, name VARCHAR(40) NOT NULL, "
                             "password VARCHAR(100) NOT NULL, url VARCHAR(255), ext VARCHAR(255), createdate DATE)"),
                   error);
}

bool DataBase::saveLoginInfo(const QString &name, const QString &password)
{
    m_saveError = SaveError::None;
    if (!m_db.isOpen()) {
        m_saveError = m_openError == SaveError::None ? SaveError::NotOpen : m_openError;
        return false;
    }
    // Nothing is written unless the password could be protected.
    QString stored;
    if (!StoredPassword::protectPassword(password, &stored)) {
        qCWarning(lcLogins) << "Did not save a login: its password could not be protected";
        m_saveError = SaveError::NoKey;
        return false;
    }

    QSqlError failure;
    if (writeLogin(name, stored, &failure))
        return true;
    // A file damaged while the client ran: moved aside, and this save goes into the new one.
    if (isDamage(failure) && startOver() && writeLogin(name, stored, &failure))
        return true;
    m_saveError = classify(failure);
    qCWarning(lcLogins) << "A login was not saved:" << failure.text();
    return false;
}

bool DataBase::writeLogin(const QString &name, const QString &stored, QSqlError *failure)
{
    QString error;
    QSqlQuery count(m_db);
    const bool known = execBound(count, withTable("select count(*) from %1 where name = ?"), {name}, error)
                       && count.next() && count.value(0).toInt() >= 1;
    count.finish();
    QSqlQuery write(m_db);
    bool ok;
    if (known) {
        ok = execBound(write, withTable("update %1 set password = ? where name = ?"), {stored, name}, error);
    } else {
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        ok = execBound(write, withTable("insert into %1 (name, password, createdate) values (?, ?, ?)"),
                       {name, stored, now}, error);
    }
    if (!ok)
        *failure = write.lastError();
    return ok;
}

DataBase::SaveError DataBase::classify(const QSqlError &failure) const
{
    if (!m_db.isOpen())
        return m_openError == SaveError::None ? SaveError::NotOpen : m_openError;
    if (isDamage(failure))
        return SaveError::Damaged;
    const QString folder = QFileInfo(m_path).absolutePath();
    // The journal that SQLite cannot write on a full disk fails as an I/O error, not always as
    // SQLITE_FULL.
    if (sqliteCode(failure) == SqliteFull || noSpaceLeft(folder))
        return SaveError::DiskFull;
    if (m_openError == SaveError::ReadOnly || !mayWrite(folder) || !mayWrite(m_path))
        return SaveError::ReadOnly;
    return SaveError::Failed;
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
