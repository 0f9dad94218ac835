#include "LoginsTestSupport.h"
#include "PrivateMounts.h"

#include "logins/DataBase.h"
#include "os/MasterKey.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

// Saves that cannot be stored say why, and the list stays the one on disk: a full disk and
// a read-only folder, as real file systems in a private mount namespace.
class TestStoreFailures : public QObject
{
    Q_OBJECT

public:
    explicit TestStoreFailures(bool mounts) : m_mounts(mounts) { }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    // First: the master key is made at the process's first lookup.
    void modesUnderAnOpenUmask();
    void fullDiskRefusesTheSave();
    void readOnlyFolderRefusesTheSave_data();
    void readOnlyFolderRefusesTheSave();

private:
    QString folder() const { return m_dir->path() + QStringLiteral("/databases"); }
    static QStringList listed(DataBase &store)
    {
        QList<LoginInfo> logins;
        store.getLoginInfoList(logins);
        QStringList out;
        for (const LoginInfo &login : logins)
            out << login.name + QLatin1Char('|') + login.password;
        return out;
    }

    bool m_mounts;
    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_mounted;
};

namespace {

int modeOf(const QString &path)
{
    struct stat info
    { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

void TestStoreFailures::initTestCase()
{
    QVERIFY(m_home.isValid());
    LoginsTest::useKeyFileIn(m_home.path());
}

void TestStoreFailures::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(folder()));
}

void TestStoreFailures::cleanup()
{
    while (!m_mounted.isEmpty())
        PrivateMounts::unmount(m_mounted.takeLast());
    m_dir.reset();
}

void TestStoreFailures::fullDiskRefusesTheSave()
{
    if (!m_mounts)
        QSKIP("needs root for a private mount namespace");
    QVERIFY(PrivateMounts::mountTmpfs(folder(), 256));
    m_mounted << folder();
    DataBase store(folder() + QLatin1Char('/'));
    QVERIFY(store.saveLoginInfo("13800138000", "first"));
    QVERIFY(PrivateMounts::fill(folder()));

    QVERIFY(!store.saveLoginInfo("13900139000", QString(2000, QLatin1Char('p'))));
    QCOMPARE(store.lastSaveError(), DataBase::SaveError::DiskFull);
    QCOMPARE(listed(store), QStringList {"13800138000|first"});

    // Room again: the store was not harmed by the refused save.
    QVERIFY(QFile::remove(folder() + "/filler"));
    QVERIFY(store.saveLoginInfo("13900139000", "second"));
    QCOMPARE(store.lastSaveError(), DataBase::SaveError::None);
    QCOMPARE(listed(store), (QStringList {"13800138000|first", "13900139000|second"}));
}

void TestStoreFailures::readOnlyFolderRefusesTheSave_data()
{
    QTest::addColumn<bool>("openBefore");
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("becomes read-only while open") << true << true;
    QTest::newRow("read-only at the start") << false << true;
    QTest::newRow("read-only without a file") << false << false;
}

void TestStoreFailures::readOnlyFolderRefusesTheSave()
{
    if (!m_mounts)
        QSKIP("needs root for a private mount namespace");
    QFETCH(bool, openBefore);
    QFETCH(bool, fileExists);
    const QStringList before = fileExists ? QStringList {"13800138000|first"} : QStringList();
    std::unique_ptr<DataBase> store;
    if (fileExists) {
        store = std::make_unique<DataBase>(folder());
        QVERIFY(store->saveLoginInfo("13800138000", "first"));
        if (!openBefore)
            store.reset();
    }
    QVERIFY(PrivateMounts::makeReadOnly(folder()));
    m_mounted << folder();
    if (!store)
        store = std::make_unique<DataBase>(folder());

    QCOMPARE(listed(*store), before);
    QVERIFY(!store->saveLoginInfo("13900139000", "second"));
    QCOMPARE(store->lastSaveError(), DataBase::SaveError::ReadOnly);
    QCOMPARE(listed(*store), before);
}

// Whatever the session's umask, what the store makes is the user's alone: the folders it
// creates 0700, the database and the master key file 0600.
void TestStoreFailures::modesUnderAnOpenUmask()
{
    const QString dataHome = m_dir->path() + QStringLiteral("/home/.local/share");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    const mode_t previous = ::umask(0);
    bool saved = false;
    {
        DataBase store(m_dir->path() + QStringLiteral("/fresh/data/databases/"));
        saved = store.saveLoginInfo("13800138000", "first");
    }
    ::umask(previous);
    // The key was made at this process's first lookup, in the folder of that moment.
    const QString keyFile = MasterKey::filePath();
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
    QVERIFY(saved);
    for (const char *made : {"/fresh", "/fresh/data", "/fresh/data/databases"})
        QCOMPARE(modeOf(m_dir->path() + made), 0700);
    QCOMPARE(modeOf(m_dir->path() + "/fresh/data/databases/Databases.db"), 0600);
    QCOMPARE(keyFile, dataHome + "/BREVANTA/Tarvik/master-key");
    QCOMPARE(modeOf(keyFile), 0600);
    for (const char *made : {"/home", "/home/.local", "/home/.local/share", "/home/.local/share/BREVANTA",
                             "/home/.local/share/BREVANTA/Tarvik"})
        QCOMPARE(modeOf(m_dir->path() + made), 0700);
}

int main(int argc, char **argv)
{
    // Before the application object, while the process has one thread.
    const bool mounts = PrivateMounts::enter();
    QCoreApplication app(argc, argv);
    TestStoreFailures test(mounts);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store_failures.moc"
