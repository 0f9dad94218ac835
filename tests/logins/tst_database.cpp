/*
 * Runs the login store against real SQLite files, through its own calls and, where those do not
 * show enough, through a second connection to the same file. The key file is set up once for the
 * whole run, while the store's folder is made anew for each test and data row. The store works on
 * Qt's default database connection, so one store at a time can be open. Tests therefore close a
 * store or a fixture by ending an inner block before they open the next one or touch the file's
 * bytes. Damaged, older and unreachable files are prepared first, and the store is then opened on
 * them.
 */
#include "LoginsTestSupport.h"

#include "logins/DataBase.h"
#include "logins/StoredPassword.h"
#include "os/DataProtection.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {

// SQLite keeps the statement's text in sqlite_master, and a test compares it character by
// character, so even a changed space matters. The same text builds the files that stand for older
// stores.
const char CreateStatement[]
        = "CREATE TABLE user (id INTEGER PRIMARY KEY NOT NULL, name VARCHAR(40) NOT NULL, password VARCHAR(100) "
          "NOT NULL, url VARCHAR(255), ext VARCHAR(255), createdate DATE)";

// One call on the store together with the return value it must give; name and password stay empty
// where the operation has no use for them.
struct Step
{
    enum Op { Save, Delete, Clear } op;
    QString name;
    QString password;
    bool result;
};

// Pass false for a save that the store must refuse, such as one with an empty password.
Step save(const QString &name, const QString &password, bool result = true)
{
    return {Step::Save, name, password, result};
}
Step del(const QString &name) { return {Step::Delete, name, QString(), true}; }
Step clearAll() { return {Step::Clear, QString(), QString(), true}; }

using Steps = QVector<Step>;

// "name|password" per login, in list order.
QStringList listed(DataBase &store)
{
    QList<LoginInfo> logins;
    // The return value is left aside: it is false for a store without logins, and the empty list
    // already says that.
    store.getLoginInfoList(logins);
    QStringList out;
    for (const LoginInfo &login : logins)
        out << login.name + QLatin1Char('|') + login.password;
    return out;
}

// Gives the permission bits alone, so a folder with the full mode 040700 yields 0700. A path that
// cannot be examined yields -1, which equals no mode and fails the comparison.
int modeOf(const QString &path)
{
    struct stat info
    { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// A second connection to a store's file, for what the store's API does not show.
class Fixture
{
public:
    // Uses a named connection beside the store's default one. The name is fixed, so one Fixture
    // must be gone before the next is made. Opening creates the file if it is missing, but not its
    // folder. The local handle ends with the constructor, which leaves none in use when the
    // destructor removes the connection.
    explicit Fixture(const QString &file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        db.setDatabaseName(file);
        db.open();
    }
    ~Fixture() { QSqlDatabase::removeDatabase(name()); }

    // Returns the first row's values as copies, or an empty list if there is no row or the
    // statement failed. The query ends with the call, so no open read keeps the store from writing
    // afterwards.
    QVariantList row(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query = run(sql, values);
        QVariantList out;
        if (query.next()) {
            for (int i = 0; i < query.record().count(); ++i)
                out << query.value(i);
        }
        return out;
    }
    // A query is active after it has run without error, which makes this the success of the
    // statement.
    bool exec(const QString &sql, const QVariantList &values = {}) { return run(sql, values).isActive(); }

private:
    static QString name() { return QStringLiteral("fixture"); }
    QSqlQuery run(const QString &sql, const QVariantList &values)
    {
        QSqlQuery query(QSqlDatabase::database(name()));
        query.prepare(sql);
        // Values are bound by position: the first one goes to the first question mark.
        for (const QVariant &value : values)
            query.addBindValue(value);
        query.exec();
        return query;
    }
};

} // namespace

// Lets a test data column hold the steps. It stands outside the unnamed namespace because the
// macro specialises a template of Qt's, which must be done at global scope.
Q_DECLARE_METATYPE(Steps)

class TestDataBase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void operations_data();
    void operations();
    void tableIsCreatedWithTheExactStatement();
    void laterSaveKeepsCreatedate();
    void loginsSurviveTheStore();
    void rowsOfEarlierVersionsAreRead();
    void unusableLocationLeavesEveryOperationFalse_data();
    void unusableLocationLeavesEveryOperationFalse();
    void damagedStoreIsMovedAside_data();
    void damagedStoreIsMovedAside();
    void secondStoreStaysClosed();
    void missingDataFolderIsCreatedPrivate();
    void olderFileIsMadePrivate();
    void noClearPasswordOnDisk();

private:
    // The closing slash matters: file names are appended to this text as they are, here and in the
    // tests.
    QString folder() const { return m_dir->path() + QStringLiteral("/data/databases/"); }
    QString file() const { return folder() + QStringLiteral("Databases.db"); }

    // Holds the key file and must last for the whole run, unlike m_dir, which is replaced for each
    // test and data row.
    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDataBase::initTestCase()
{
    QVERIFY(m_home.isValid());
    LoginsTest::useKeyFileIn(m_home.path());
}

void TestDataBase::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // SQLite creates a missing file but no missing folder, and several tests open the file through
    // a Fixture before any store has run.
    QVERIFY(QDir().mkpath(folder()));
}

// Removes the folder with all that is in it. The test's own stores and fixtures have ended by
// then, so their connections are closed.
void TestDataBase::cleanup() { m_dir.reset(); }

void TestDataBase::operations_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("second save replaces the password in place")
            << Steps {save("a", "1"), save("b", "2"), save("a", "3")} << QStringList {"a|3", "b|2"};
    // Refused both for a name that exists, which keeps its password, and for a new one, which gets
    // no row.
    QTest::newRow("empty password changes nothing")
            << Steps {save("a", "1"), save("a", "", false), save("b", "", false)} << QStringList {"a|1"};
    // The delete still has to return true, as del() expects, although no row goes.
    QTest::newRow("deleting an unknown name changes nothing")
            << Steps {save("a", "1"), del("x")} << QStringList {"a|1"};
    QTest::newRow("deleting takes only that name")
            << Steps {save("a", "1"), save("b", "2"), save("c", "3"), del("b")} << QStringList {"a|1", "c|3"};
    // Deleting "ALICE" must match neither row, and "alice" just the second; a comparison that
    // ignores case would leave the list empty.
    QTest::newRow("names differing in case are two logins")
            << Steps {save("Alice", "1"), save("alice", "2"), del("ALICE"), del("alice")} << QStringList {"Alice|1"};
    QTest::newRow("names are not trimmed") << Steps {save("13800000000", "1"), save(" 13800000000", "2")}
                                           << QStringList {"13800000000|1", " 13800000000|2"};
    // SQLite gives a new row the highest id plus one: a and b get 1 and 2, and after the delete a
    // comes back as 3, behind b.
    QTest::newRow("a deleted name saved again goes last")
            << Steps {save("a", "1"), save("b", "2"), del("a"), save("a", "3")} << QStringList {"b|2", "a|3"};
    QTest::newRow("clearing removes every row")
            << Steps {save("a", "1"), save("b", "2"), save("c", "3"), clearAll()} << QStringList {};
    QTest::newRow("clearing an empty store") << Steps {clearAll()} << QStringList {};
    QTest::newRow("saving after clearing") << Steps {save("a", "1"), clearAll(), save("b", "2")} << QStringList {"b|2"};
    QTest::newRow("chinese") << Steps {save("张伟", "密码一二三")} << QStringList {"张伟|密码一二三"};
    QTest::newRow("arabic") << Steps {save("محمد", "كلمة المرور")} << QStringList {"محمد|كلمة المرور"};
    // The name is several code points held together by a joiner; the second save must find the
    // same row again and not add another.
    QTest::newRow("emoji") << Steps {save("👩‍💻", "🔑🔒"), save("👩‍💻", "🗝️")}
                           << QStringList {"👩‍💻|🗝️"};
}

void TestDataBase::operations()
{
    QFETCH(Steps, steps);
    QFETCH(QStringList, expected);

    DataBase store(folder());
    for (const Step &step : steps) {
        bool result = false;
        switch (step.op) {
        case Step::Save:
            result = store.saveLoginInfo(step.name, step.password);
            break;
        case Step::Delete:
            result = store.deleteLoginInfo(step.name);
            break;
        case Step::Clear:
            result = store.clearLoginInfo();
            break;
        }
        // Checked after each step, so a wrong result stops the row at the step that caused it and
        // not at the final list.
        QCOMPARE(result, step.result);
    }
    QCOMPARE(listed(store), expected);

    // The store appends to the list it is given, and its return value tells whether it added
    // logins, not whether the list has entries. With two stored logins the size becomes 3 and the
    // result is true; with none the size stays 1 and the result is false.
    QList<LoginInfo> appended {{QStringLiteral("kept"), QStringLiteral("first")}};
    QCOMPARE(store.getLoginInfoList(appended), !expected.isEmpty());
    QCOMPARE(appended.first().name, QStringLiteral("kept"));
    QCOMPARE(appended.size(), expected.size() + 1);
}

void TestDataBase::tableIsCreatedWithTheExactStatement()
{
    {
        // Opening the store is enough to create the table; no login is saved here.
        DataBase store(folder());
    }
    Fixture fixture(file());
    QCOMPARE(fixture.row("select sql from sqlite_master where type='table' and name='user'"),
             QVariantList {QString::fromLatin1(CreateStatement)});
}

void TestDataBase::laterSaveKeepsCreatedate()
{
    DataBase store(folder());
    // The stored time has whole seconds, so a save at 12:00:05.7 reads back as 12:00:05 and would
    // lie before an exact start time. A second's margin on both sides allows for that.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QVERIFY(store.saveLoginInfo("a", "1"));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    Fixture fixture(file());
    const QVariantList row = fixture.row("select createdate, url, ext from user where name = ?", {"a"});
    QCOMPARE(row.size(), 3);
    const QString createdate = row.at(0).toString();
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(createdate).hasMatch(),
             qPrintable(createdate));
    const QDateTime saved = QDateTime::fromString(createdate, "yyyy-MM-dd hh:mm:ss");
    QVERIFY(saved >= before && saved <= after);
    QVERIFY(row.at(1).isNull());
    QVERIFY(row.at(2).isNull());

    // A date far in the past cannot match the second save's time by chance, so finding it again
    // proves that the save left the column alone.
    QVERIFY(fixture.exec("update user set createdate = '2001-02-03 04:05:06'"));
    QVERIFY(store.saveLoginInfo("a", "2"));
    // The count of 1 shows that the second save changed the row instead of adding one.
    QCOMPARE(fixture.row("select createdate, count(*) from user"), (QVariantList {"2001-02-03 04:05:06", 1}));
}

void TestDataBase::loginsSurviveTheStore()
{
    {
        // This store is closed before the next one opens, so the logins listed below have to come
        // from the file.
        DataBase store(folder());
        QVERIFY(store.saveLoginInfo("a", "1"));
        QVERIFY(store.saveLoginInfo("b", "2"));
    }
    DataBase store(folder());
    QCOMPARE(listed(store), (QStringList {"a|1", "b|2"}));
}

void TestDataBase::rowsOfEarlierVersionsAreRead()
{
    // A properly protected password with its last four characters replaced: it no longer opens.
    // Its row must stay in the list with an empty password instead of vanishing or spoiling the
    // other rows.
    QString forged;
    QVERIFY(StoredPassword::protectPassword("genuine", &forged));
    forged.chop(4);
    forged += QStringLiteral("AAAA");
    {
        Fixture fixture(file());
        QVERIFY(fixture.exec(CreateStatement));
        const QString insert = "insert into user (name, password, createdate) values (?, ?, '2019-05-06 07:08:09')";
        // The legacy forms of "short" (kept in place), "a longer legacy password" and "旧密码"
        // (both reordered), worked out by hand from the rule in StoredPassword.h.
        QVERIFY(fixture.exec(insert, {"13800000001", QStringLiteral("|-wi|qN\"")}));
        QVERIFY(fixture.exec(insert, {"13800000002", QStringLiteral("FtU,},Q,|w]WV*QHFqIX}xVGEq*-}l]L")}));
        QVERIFY(fixture.exec(insert, {"13800000003", QStringLiteral("*]\\)*X4~*qzo")}));
        QVERIFY(fixture.exec(insert, {"13800000004", forged}));
    }

    DataBase store(folder());
    QCOMPARE(listed(store), (QStringList {"13800000001|short", "13800000002|a longer legacy password",
                                          "13800000003|旧密码", "13800000004|"}));

    // Saving over a row in the old form stores the new password in the protected form, while the
    // rows not saved again must still read as before.
    QVERIFY(store.saveLoginInfo("13800000002", "renewed"));
    Fixture fixture(file());
    // Read through the fixture, because the store's own list gives the password in clear and would
    // hide the form it is stored in.
    const QString stored = fixture.row("select password from user where name = ?", {"13800000002"}).value(0).toString();
    QVERIFY(DataProtection::isProtected(stored));
    QCOMPARE(listed(store),
             (QStringList {"13800000001|short", "13800000002|renewed", "13800000003|旧密码", "13800000004|"}));
}

void TestDataBase::unusableLocationLeavesEveryOperationFalse_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("folder below a plain file") << "file-as-parent";
    QTest::newRow("database path is a folder") << "folder-as-file";
    QTest::newRow("empty folder text") << "empty";
}

void TestDataBase::unusableLocationLeavesEveryOperationFalse()
{
    QFETCH(QString, setup);
    QString where = folder();
    // A plain file stands where a parent folder is needed. This stops the folder's creation even
    // for root, whom a folder's mode would not hold back.
    if (setup == "file-as-parent") {
        QFile blocker(m_dir->path() + "/blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        where = blocker.fileName() + "/databases/";
    } else if (setup == "folder-as-file") {
        // A folder takes the database file's own path, so the parent is usable but the file cannot
        // be opened.
        QVERIFY(QDir().mkpath(file()));
    } else {
        where.clear();
    }

    {
        DataBase store(where);
        QVERIFY(!store.saveLoginInfo("a", "1"));
        QList<LoginInfo> logins;
        QVERIFY(!store.getLoginInfoList(logins));
        QVERIFY(logins.isEmpty());
        QVERIFY(!store.deleteLoginInfo("a"));
        QVERIFY(!store.clearLoginInfo());
    }
    // The failed store let go of the connection.
    DataBase next(m_dir->path() + "/after/");
    // This save would fail if the unusable store had kept the default connection, just as a second
    // store is refused while the first is open.
    QVERIFY(next.saveLoginInfo("a", "1"));
}

void TestDataBase::damagedStoreIsMovedAside_data()
{
    // The first three kinds spoil the file itself; the other three leave a valid SQLite file in
    // which "user" is not a table the store can work with.
    QTest::addColumn<QString>("damage");
    QTest::newRow("not a database") << "garbage";
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("header overwritten") << "header";
    QTest::newRow("table without a password column") << "shape";
    QTest::newRow("table whose id is not the row key") << "key";
    QTest::newRow("a view under the table's name") << "view";
}

// The old file stays for whoever wants its logins back; saves go into a new one and are kept.
void TestDataBase::damagedStoreIsMovedAside()
{
    QFETCH(QString, damage);
    if (damage == "garbage") {
        QFile bad(file());
        QVERIFY(bad.open(QIODevice::WriteOnly));
        QVERIFY(bad.write(QByteArray(3000, 'x')) == 3000);
    } else {
        {
            // The fixture ends with this block, so SQLite has written everything and closed the
            // file before its bytes are changed below.
            Fixture fixture(file());
            if (damage == "shape")
                QVERIFY(fixture.exec("CREATE TABLE user (id INTEGER PRIMARY KEY, name TEXT, secret TEXT)"));
            else if (damage == "key")
                QVERIFY(fixture.exec("CREATE TABLE user (id TEXT, name TEXT, password TEXT, createdate DATE)"));
            else if (damage == "view")
                QVERIFY(fixture.exec("CREATE VIEW user AS SELECT 1 AS id, 'n' AS name, 'p' AS password"));
            else
                QVERIFY(fixture.exec(CreateStatement));
            // Enough rows for several pages, so that a cut goes through the table.
            const int rows = damage == "truncated" || damage == "header" ? 400 : 0;
            // 400 rows with 100 characters each make more than 40000 bytes, about ten pages or
            // more at 4096 bytes a page.
            for (int i = 0; i < rows; ++i)
                QVERIFY(fixture.exec("insert into user (name, password) values (?, ?)",
                                     {QString::number(i), QString(100, 'p')}));
        }
        QFile cut(file());
        // ReadWrite keeps the content, where WriteOnly alone would empty the file. The table and
        // view cases pass through here unchanged.
        QVERIFY(cut.open(QIODevice::ReadWrite));
        // The extra 100 bytes put the cut inside a page: 12 pages of 4096 are 49152 bytes, and
        // half of that plus 100 is 24676, a little past the sixth page.
        if (damage == "truncated")
            QVERIFY(cut.resize(cut.size() / 2 + 100));
        // SQLite's file header is exactly the first 100 bytes, so the pages' other content stays
        // as it was.
        if (damage == "header")
            QVERIFY(cut.write(QByteArray(100, 'z')) == 100);
    }
    QFile original(file());
    QVERIFY(original.open(QIODevice::ReadOnly));
    // Taken before the store sees the file, to show later that the one moved aside is the same
    // byte for byte.
    const QByteArray before = original.readAll();
    original.close();

    {
        DataBase store(folder());
        // The very store that meets the damage must already take saves, without a restart in
        // between.
        QVERIFY(store.saveLoginInfo("13800138000", "after the damage"));
        QCOMPARE(listed(store), QStringList {"13800138000|after the damage"});
    }
    const QStringList aside = QDir(folder()).entryList({"Databases.db.corrupt-*"}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    // The name ends in eight digits, a dash and six digits.
    QVERIFY2(QRegularExpression("^Databases\\.db\\.corrupt-\\d{8}-\\d{6}$").match(aside.first()).hasMatch(),
             qPrintable(aside.first()));
    QFile kept(folder() + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), before);

    // The new store is a sound one: the next run lists the login and takes more.
    DataBase next(folder());
    QVERIFY(next.saveLoginInfo("13900139000", "second"));
    QCOMPARE(listed(next), (QStringList {"13800138000|after the damage", "13900139000|second"}));
    // Still a single file aside: the replacement was accepted on reopening and not taken for
    // damaged in its turn.
    QCOMPARE(QDir(folder()).entryList({"Databases.db.corrupt-*"}, QDir::Files).size(), 1);
    QCOMPARE(modeOf(file()), 0600);
}

void TestDataBase::secondStoreStaysClosed()
{
    DataBase first(folder());
    QVERIFY(first.saveLoginInfo("a", "1"));
    {
        // A different folder does not help, as it is the shared default connection that is taken.
        DataBase second(m_dir->path() + "/other/");
        QVERIFY(!second.saveLoginInfo("b", "2"));
        QVERIFY(!second.clearLoginInfo());
    }
    // The refused store has ended by now, and its end must not have closed the connection that the
    // first one still uses.
    QVERIFY(first.saveLoginInfo("c", "3"));
    QCOMPARE(listed(first), (QStringList {"a|1", "c|3"}));
}

void TestDataBase::missingDataFolderIsCreatedPrivate()
{
    // init() makes no "fresh" folder, so the store has to create all three levels below the test's
    // own.
    const QString nested = m_dir->path() + "/fresh/data/databases/";
    DataBase store(nested);
    QVERIFY(store.saveLoginInfo("a", "1"));
    QCOMPARE(modeOf(nested), 0700);
    QCOMPARE(modeOf(nested + "Databases.db"), 0600);
}

void TestDataBase::olderFileIsMadePrivate()
{
    {
        Fixture fixture(file());
        QVERIFY(fixture.exec(CreateStatement));
    }
    // The mode is set outright, since the one SQLite gives a new file depends on the umask of the
    // run.
    QVERIFY(QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                  | QFileDevice::ReadOther));
    QCOMPARE(modeOf(file()), 0644);
    DataBase store(folder());
    // Checked before the save: opening alone has to tighten the mode, even if nothing is ever
    // written.
    QCOMPARE(modeOf(file()), 0600);
    QVERIFY(store.saveLoginInfo("a", "1"));
}

void TestDataBase::noClearPasswordOnDisk()
{
    const QStringList passwords {"first-Secret-7731", "second-Secret-9924", "第三个密码", "🔑-fourth-Secret"};
    DataBase store(folder());
    QVERIFY(store.saveLoginInfo("alpha-login", passwords.at(0)));
    // The replaced password is searched for as well, because SQLite can leave old bytes in the
    // unused parts of a file.
    QVERIFY(store.saveLoginInfo("alpha-login", passwords.at(1)));
    QVERIFY(store.saveLoginInfo("beta-login", passwords.at(2)));

    // Inside a transaction the rollback journal stays on disk until the commit.
    QSqlDatabase db = QSqlDatabase::database();
    // Begun on the default connection that the store uses too, so its next save and delete run
    // inside this transaction.
    QVERIFY(db.transaction());
    QVERIFY(store.saveLoginInfo("beta-login", passwords.at(3)));
    QVERIFY(store.deleteLoginInfo("alpha-login"));
    const QString journal = file() + "-journal";
    // Without this check a journal that never appeared would let the search below pass without
    // having looked at one.
    QVERIFY(QFile::exists(journal));
    QCOMPARE(modeOf(journal), 0600);
    for (const QString &password : passwords)
        QCOMPARE(LoginsTest::filesContaining(folder(), password.toUtf8()), QStringList());
    QVERIFY(db.commit());
    // Lets go of this handle to the store's connection, since Qt warns when a connection is
    // removed while a copy is still in use.
    db = QSqlDatabase();

    QCOMPARE(listed(store), QStringList {"beta-login|" + passwords.at(3)});
    // Searched again after the commit, when the changed pages have been written to the database
    // file itself.
    for (const QString &password : passwords)
        QCOMPARE(LoginsTest::filesContaining(folder(), password.toUtf8()), QStringList());
    // Names are kept in clear, so the scan finds them.
    QCOMPARE(LoginsTest::filesContaining(folder(), "beta-login"), QStringList {"Databases.db"});
}

QTEST_GUILESS_MAIN(TestDataBase)
#include "tst_database.moc"
