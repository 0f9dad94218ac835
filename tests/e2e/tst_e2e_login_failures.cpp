// A login that the client cannot store: the page gets the list as it is on disk, the user a
// tray balloon once. The disk is a real small tmpfs, the read-only folder a read-only bind
// mount, both in a mount namespace of this test and the client it starts.
#include "ClientUnderTest.h"
#include "NoticeLines.h"
#include "PrivateMounts.h"
#include "TarvikConfig.h"
#include "Tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The command arrives by value, so the caller's object stays as it was and only the copy gets the
// page's clientId. The id names one page connection, which is why the tests assign the result of
// each openPage to page before they send more steps.
QJsonObject onPageOf(const PageEvent &page, QJsonObject command)
{
    command.insert(QStringLiteral("clientId"), page.clientId);
    return command;
}

QJsonObject fill(const QString &selector, const QString &value)
{
    return {{QStringLiteral("action"), QStringLiteral("fill")},
            {QStringLiteral("selector"), selector},
            {QStringLiteral("value"), value}};
}

QJsonObject click(const QString &selector)
{
    return {{QStringLiteral("action"), QStringLiteral("click")}, {QStringLiteral("selector"), selector}};
}

// Builds the text of the signal by hand: the JSON is one quoted argument, so each quote in it
// becomes \". The JSON [] holds none and gives recvLoginInfoInHtml("[]"), while {"password" turns
// into {\"password\". Only quotes are escaped, so the values passed in must not hold backslashes.
QString listSignal(const QString &json)
{
    QString escaped = json;
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("recvLoginInfoInHtml(\"%1\")").arg(escaped);
}

// Compared as text, so the order of the members and the missing spaces count: password stands
// before telephone. The values are those that the first save of the test types into the form.
const QString First = QStringLiteral(R"([{"password":"pass-1","telephone":"13800138000"}])");

} // namespace

class E2eLoginFailures : public QObject
{
    Q_OBJECT

public:
    // Takes the result of PrivateMounts::enter(), which main() has to call before the test object
    // exists. This is why the file has a main() of its own instead of a QtTest macro.
    explicit E2eLoginFailures(bool mounts) : m_mounts(mounts) { }

private slots:
    void failedSaveIsToldToPageAndUser_data();
    void failedSaveIsToldToPageAndUser();
    void dataIsPrivateUnderAnOpenUmask();

private:
    // Stops at the first step that fails, so the form is not sent half filled. The box is clicked,
    // not set, so a second call on the same page would untick it: each call needs a freshly loaded
    // login page. True means that the steps ran, not that the login was stored.
    bool save(ClientUnderTest &client, const PageEvent &page, const QString &telephone, const QString &password)
    {
        for (const QJsonObject &step :
             {fill(QStringLiteral("#telephone"), telephone), fill(QStringLiteral("#password"), password),
              click(QStringLiteral("#remember")), click(QStringLiteral("#login"))}) {
            if (!client.service.runCommand(onPageOf(page, step)))
                return false;
        }
        return true;
    }

    bool m_mounts;
};

// damage picks the mount, saveFirst says whether one login reaches the disk before the damage, and
// reason is the part of the balloon's text that differs.
void E2eLoginFailures::failedSaveIsToldToPageAndUser_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("saveFirst");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full disk") << "full" << true << QStringLiteral("磁盘空间已满");
    QTest::newRow("read-only folder") << "read-only" << true << QStringLiteral("登录信息文件或其文件夹不可写");
    QTest::newRow("read-only folder, nothing saved")
            << "read-only" << false << QStringLiteral("登录信息文件或其文件夹不可写");
}

void E2eLoginFailures::failedSaveIsToldToPageAndUser()
{
    // Only this test needs the mounts, so the umask test still runs without root.
    if (!m_mounts)
        QSKIP("needs root for a private mount namespace");
    QFETCH(QString, damage);
    QFETCH(bool, saveFirst);
    QFETCH(QString, reason);
    const QString version = QStringLiteral("setClientVersionInHtml(\"" TARVIK_VERSION "\")");
    const QString notices = QStringLiteral("enableWebNotice(true)");
    const QString saving = QStringLiteral("enableSaveLoginInfoInHtml(true)");
    const QString login = QStringLiteral("/login");

    ClientUnderTest client;
    const QString store = client.home.path(QStringLiteral(".local/share/BREVANTA/Tarvik/databases"));
    // The folder has to exist to be a mount point. The tmpfs goes on it before the client starts,
    // so that the database is created on the small disk; mounted later, it would hide the files
    // already there.
    QVERIFY(QDir().mkpath(store));
    if (damage == QLatin1String("full")) {
        QVERIFY(PrivateMounts::mountTmpfs(store, 256));
    }
    // Set before startClient(), since a process gets its environment when it starts. The balloons
    // are later read from this log category.
    client.tarvik.setEnv(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarvik.notice.info=true"));
    client.tarvik.setEnv(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    QVERIFY(client.tarvik.waitForTrayIcon());

    auto page = client.openPage(client.mainPage, login);
    QVERIFY(page);
    QCOMPARE(client.signalsUntilRoundTrip(*page), (QStringList {version, notices, saving}));
    if (saveFirst) {
        QVERIFY(save(client, *page, QStringLiteral("13800138000"), QStringLiteral("pass-1")));
        // The signals of a page add up: the three from loading come again here, followed by the
        // answer to the save.
        QCOMPARE(client.signalsUntilRoundTrip(*page), (QStringList {version, notices, saving, listSignal(First)}));
    }

    // The damage comes after the first save, so that First is stored under normal conditions. In
    // the row without a first save the store turns bad before it is asked to keep anything.
    if (damage == QLatin1String("full"))
        QVERIFY(PrivateMounts::fill(store));
    else
        QVERIFY(PrivateMounts::makeReadOnly(store));

    // The page sees the list on disk, without the login it asked to save; the user is told.
    // Each save on a new login page, as the page's "remember" box starts unticked there.
    const QString onDisk = listSignal(saveFirst ? First : QStringLiteral("[]"));
    // What a new login page gets before any save. With First stored it is four signals, and the
    // failed save adds First again as the fifth. With nothing stored it is three, as an empty list
    // is not sent on load, but the failed save is still answered with [].
    QStringList onLoad {version, notices, saving};
    if (saveFirst)
        onLoad << listSignal(First);
    page = client.openPage(*page, login);
    QVERIFY(page);
    // The long password makes this login far bigger than the first, so that a little room left
    // over would not hold it.
    QVERIFY(save(client, *page, QStringLiteral("13900139000"), QString(3000, QLatin1Char('p'))));
    QCOMPARE(client.signalsUntilRoundTrip(*page), onLoad + QStringList {onDisk});
    // Reads the log anew on each call and drops other notice lines, so one comparison checks both
    // the number of balloons and their wording.
    const auto balloons = [&] {
        QStringList out;
        for (const NoticeLine &line : noticeLines(client.tarvik)) {
            if (line.what == QLatin1String("balloon"))
                out << line.fields.value(QStringLiteral("title")).toString() + QLatin1Char('|')
                                + line.fields.value(QStringLiteral("text")).toString();
        }
        return out;
    };
    const QString told = QStringLiteral("保存登录信息失败|登录信息未能保存：%1。").arg(reason);
    // The page's answer does not prove that the balloon is logged yet, so this waits for the first
    // one before comparing the whole list.
    QVERIFY(waitUntil([&] { return !balloons().isEmpty(); }, 10000));
    QCOMPARE(balloons(), QStringList {told});

    // Once per run: the next failure reaches the page, and no second balloon comes.
    page = client.openPage(*page, login);
    QVERIFY(page);
    QVERIFY(save(client, *page, QStringLiteral("13700137000"), QString(3000, QLatin1Char('q'))));
    QCOMPARE(client.signalsUntilRoundTrip(*page), onLoad + QStringList {onDisk});
    QCOMPARE(balloons(), QStringList {told});

    // The client stops first, as files it holds open in the folder would keep the mount busy.
    client.tarvik.stop();
    PrivateMounts::unmount(store);
}

void E2eLoginFailures::dataIsPrivateUnderAnOpenUmask()
{
    ClientUnderTest client;
    // The client inherits the umask; the test's own folders are made before it.
    const mode_t previous = ::umask(0);
    // Kept in a variable because a failing QVERIFY returns at once, which would leave the test
    // process with the open umask.
    const bool started = client.startService() && client.startClient();
    ::umask(previous);
    QVERIFY(started);
    auto page = client.openPage(client.mainPage, QStringLiteral("/login"));
    QVERIFY(page);
    QVERIFY(save(client, *page, QStringLiteral("13800138000"), QStringLiteral("pass-1")));
    QVERIFY(client.signalsUntilRoundTrip(*page).contains(listSignal(First)));

    // The mask drops the file type and keeps the permission bits: 0100600 becomes 0600. A path
    // that cannot be read gives -1, which equals no expected mode, so a missing file fails the
    // test.
    const auto mode = [&](const char *relative) {
        struct stat info;
        const QByteArray path = QFile::encodeName(client.home.path(QLatin1String(relative)));
        return ::stat(path.constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    // With a umask of 0, a plain 0777 for a folder or 0666 for a file would reach the disk
    // unchanged, so the modes expected here have to come from the client.
    for (const char *folder :
         {".local/share/BREVANTA", ".local/share/BREVANTA/Tarvik", ".local/share/BREVANTA/Tarvik/databases"})
        QCOMPARE(mode(folder), 0700);
    for (const char *file :
         {".local/share/BREVANTA/Tarvik/databases/Databases.db", ".local/share/BREVANTA/Tarvik/master-key"})
        QCOMPARE(mode(file), 0600);
}

int main(int argc, char **argv)
{
    // Before the application object, while the process has one thread.
    const bool mounts = PrivateMounts::enter();
    QCoreApplication app(argc, argv);
    E2eLoginFailures test(mounts);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_login_failures.moc"
