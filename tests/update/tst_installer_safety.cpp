// What a hostile manifest or signature server can make the Updater do, without a main window:
// the files it writes (only a verified installer under a plain name, in the download folder),
// the file it starts (the verified private copy, read-only), the signatures it takes (made for
// this very file and version) and what an endless signature answer costs (little, briefly).
#include "DemoService.h"
#include "Tools.h"
#include "core/AppSettings.h"
#include "update/Updater.h"

#include <QApplication>
#include <QDirIterator>
#include <QJsonDocument>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QString kInstaller = QStringLiteral("tarvik-setup-1.9.5.sh");
const QString kNotVerifiedPrefix = QStringLiteral("错误|无法验证下载的安装程序 ");

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

int modeOf(const QString &path)
{
    struct stat info
    { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

bool minisign(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("minisign"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Answers every box with "是" (or its only button) and writes down "title|text".
class BoxAnswerer : public QObject
{
public:
    QStringList seen;
    BoxAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == m_last)
                return;
            m_last = box;
            seen << box->windowTitle() + QLatin1Char('|') + box->text();
            const QList<QAbstractButton *> buttons = box->buttons();
            for (QAbstractButton *button : buttons) {
                if (button->text() == QStringLiteral("是") || buttons.size() == 1) {
                    button->click();
                    return;
                }
            }
        });
        m_timer.start(20);
    }

private:
    QTimer m_timer;
    QPointer<QMessageBox> m_last;
};

} // namespace

class TestInstallerSafety : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void hostileManifests_data();
    void hostileManifests();
    void otherSignedFiles_data();
    void otherSignedFiles();
    void offeredVersions_data();
    void offeredVersions();
    void endlessSignatures_data();
    void endlessSignatures();
    void privateModesUnderOpenUmask();
    void leftInstallersGoAtStart();

private:
    QString home(const QString &name = QString()) const { return m_home.filePath(name); }
    QString privateFolder() const { return Updater::privateInstallerFolder(); }
    // Every file below the home folder, but the keys, the served files and the private folder.
    QStringList filesWritten() const;
    bool setForcedOffer(const QString &url, const QString &version = QStringLiteral("1.9.5"));
    // Runs the check to its end; true when the installer is to start.
    bool runCheck(bool quiet = false);
    bool startHostileServer();

    QTemporaryDir m_home;
    DemoService m_service;
    QByteArray m_serviceKey;
    QByteArray m_testKey;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<QWidget> m_parent;
    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<BoxAnswerer> m_boxes;
    QProcess m_hostile;
    int m_hostilePort = 0;
};

void TestInstallerSafety::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home(QStringLiteral("cache"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home(QStringLiteral("config"))));
    QVERIFY(m_service.start());
    qputenv("TARVIK_SERVICE_URL", m_service.baseUrl().toEncoded());
    m_serviceKey = m_service.publisherKey();
    QVERIFY(!m_serviceKey.isEmpty());

    // A key of this test's own, and installers it signs: the one offered and an older one.
    QVERIFY(QDir().mkpath(home(QStringLiteral("served"))));
    QVERIFY(minisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                      home(QStringLiteral("test.pub")), QStringLiteral("-s"), home(QStringLiteral("test.key"))}));
    m_testKey = readFile(home(QStringLiteral("test.pub")));
    for (const QString &version : {QStringLiteral("1.9.0"), QStringLiteral("1.9.5"), QStringLiteral("1.9.3"),
                                   QStringLiteral("1.9.5-beta"), QStringLiteral("01.9.5")}) {
        const QString name = QStringLiteral("tarvik-setup-%1.sh").arg(version);
        const QString file = home(QStringLiteral("served/") + name);
        QVERIFY(writeFile(file, "#!/bin/sh\n# installer " + version.toLatin1() + "\nexit 0\n"));
        QVERIFY(minisign({QStringLiteral("-S"), QStringLiteral("-s"), home(QStringLiteral("test.key")),
                          QStringLiteral("-m"), file, QStringLiteral("-t"),
                          QStringLiteral("timestamp:1797853086\tfile:") + name}));
    }
    // The older installer and its signature, served as the offered 1.9.5.
    const QString older = home(QStringLiteral("served/older"));
    QVERIFY(QDir().mkpath(older));
    QVERIFY(QFile::copy(home(QStringLiteral("served/tarvik-setup-1.9.0.sh")), older + QLatin1Char('/') + kInstaller));
    QVERIFY(QFile::copy(home(QStringLiteral("served/tarvik-setup-1.9.0.sh.minisig")),
                        older + QLatin1Char('/') + kInstaller + QStringLiteral(".minisig")));
    QVERIFY(startHostileServer());
}

bool TestInstallerSafety::startHostileServer()
{
    m_hostile.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_hostile.start(QStringLiteral("python3"), {QStringLiteral(TARVIK_HOSTILE_SERVER), home(QStringLiteral("served"))});
    if (!m_hostile.waitForReadyRead(10000))
        return false;
    const QByteArray line = m_hostile.readLine().trimmed();
    m_hostilePort = line.startsWith("port ") ? line.mid(5).toInt() : 0;
    return m_hostilePort > 0;
}

void TestInstallerSafety::init()
{
    QDir(home(QStringLiteral("Downloads"))).removeRecursively();
    QVERIFY(QDir().mkpath(home(QStringLiteral("Downloads"))));
    Updater::removeLeftInstallers();
    qputenv("TARVIK_UPDATE_PUBLIC_KEY", m_serviceKey);
    m_settings = std::make_unique<AppSettings>();
    m_settings->version = QStringLiteral("1.9.4");
    m_settings->downloadPath = home(QStringLiteral("Downloads"));
    setAppSettings(m_settings.get());
    m_parent = std::make_unique<QWidget>();
    m_updater = std::make_unique<Updater>(m_settings.get(), nullptr, m_parent.get());
    m_boxes = std::make_unique<BoxAnswerer>();
    QVERIFY(QDir::setCurrent(home()));
}

void TestInstallerSafety::cleanup()
{
    m_boxes.reset();
    m_updater.reset();
    m_parent.reset();
    setAppSettings(nullptr);
    m_settings.reset();
}

QStringList TestInstallerSafety::filesWritten() const
{
    QStringList files;
    QDirIterator it(home(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(home()).relativeFilePath(path);
        if (!relative.startsWith(QLatin1String("served/")) && !relative.startsWith(QLatin1String("test."))
            && !path.startsWith(privateFolder() + QLatin1Char('/')) && !relative.startsWith(QLatin1String("config/")))
            files << relative;
    }
    files.sort();
    return files;
}

bool TestInstallerSafety::setForcedOffer(const QString &url, const QString &version)
{
    const QJsonObject linux {{QStringLiteral("latest-version"), version},
                             {QStringLiteral("updateflag"), QStringLiteral("force")},
                             {QStringLiteral("update-url"), url}};
    return m_service.setManifest({{QStringLiteral("version"), QJsonObject {{QStringLiteral("linux"), linux}}}});
}

bool TestInstallerSafety::runCheck(bool quiet)
{
    QSignalSpy quit(m_updater.get(), &Updater::quitToInstallRequested);
    m_updater->checkVersion(quiet);
    if (!waitUntil([&] { return !m_updater->checkState().inProgress; }, 60000))
        qWarning("the check did not end");
    return quit.count() == 1;
}

void TestInstallerSafety::hostileManifests_data()
{
    QTest::addColumn<QString>("path"); // below the demo service's installers/
    QTest::addColumn<bool>("downloadFolder");
    QTest::addColumn<QString>("box"); // the one box after the offer, "" for none
    QTest::addColumn<bool>("started");

    const QString invalid = QStringLiteral("错误|无效的下载链接: %1installers/%2: 文件名无效");
    for (const QString &name :
         {QStringLiteral(".bashrc"), QStringLiteral("%0A") + kInstaller,
          QStringLiteral("tarvik-setup-1.9.5%E2%80%AEhs.exe"), QStringLiteral("..%2F..%2F") + kInstaller,
          QStringLiteral("tarvik-setup-1.9.0.sh"), QStringLiteral("tarvik-setup-1.9.55.sh"),
          QString(101 - 9, QLatin1Char('a')) + QStringLiteral("-1.9.5.sh")}) {
        QTest::newRow(qPrintable(QStringLiteral("refused name ") + name.left(40)))
                << name << true << invalid.arg(QStringLiteral("{base}"), name) << false;
        QTest::newRow(qPrintable(QStringLiteral("no folder, refused name ") + name.left(40)))
                << name << false << invalid.arg(QStringLiteral("{base}"), name) << false;
    }
    for (bool folder : {true, false}) {
        const QString where = folder ? QStringLiteral("") : QStringLiteral("no folder, ");
        QTest::newRow(qPrintable(where + QStringLiteral("unsigned")))
                << QStringLiteral("tarvik-setup-1.9.5-unsigned.sh") << folder
                << kNotVerifiedPrefix + home(QStringLiteral("Downloads/tarvik-setup-1.9.5-unsigned.sh"))
                           + QStringLiteral(" 是否来自发布者，未启动安装。")
                << false;
        QTest::newRow(qPrintable(where + QStringLiteral("tampered")))
                << QStringLiteral("tarvik-setup-1.9.5-tampered.sh") << folder
                << kNotVerifiedPrefix + home(QStringLiteral("Downloads/tarvik-setup-1.9.5-tampered.sh"))
                           + QStringLiteral(" 是否来自发布者，未启动安装。")
                << false;
        QTest::newRow(qPrintable(where + QStringLiteral("broken off")))
                << QStringLiteral("broken/") + kInstaller << folder << QString() << false;
        QTest::newRow(qPrintable(where + QStringLiteral("signed"))) << kInstaller << folder << QString() << true;
    }
}

// Whatever the manifest names, nothing is written outside the download folder, and there only
// the verified installer under its plain name; the current folder never takes it.
void TestInstallerSafety::hostileManifests()
{
    QFETCH(QString, path);
    QFETCH(bool, downloadFolder);
    QFETCH(QString, box);
    QFETCH(bool, started);
    if (!downloadFolder)
        QVERIFY(QDir(home(QStringLiteral("Downloads"))).removeRecursively());
    const QString base = m_service.baseUrl().toString();
    QVERIFY(setForcedOffer(QStringLiteral("{base}installers/") + path));

    QCOMPARE(runCheck(), started);
    QCOMPARE(m_boxes->seen, box.isEmpty() ? QStringList() : QStringList {QString(box).replace("{base}", base)});
    const QStringList privateFiles = QDir(privateFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (!started) {
        QCOMPARE(filesWritten(), QStringList());
        QCOMPARE(privateFiles, QStringList());
        return;
    }
    QCOMPARE(filesWritten(), QStringList {QStringLiteral("Downloads/") + kInstaller});
    QCOMPARE(privateFiles, QStringList {kInstaller});
    const QByteArray served = readFile(privateFolder() + QLatin1Char('/') + kInstaller);
    QVERIFY(served.startsWith("#!/bin/sh\n# Tarvik demo installer"));
    QCOMPARE(served.size(), 256 * 1024);
    QCOMPARE(readFile(home(QStringLiteral("Downloads/")) + kInstaller), served);
}

void TestInstallerSafety::otherSignedFiles_data()
{
    QTest::addColumn<QString>("path"); // on the test's own server
    QTest::addColumn<bool>("started");
    QTest::newRow("older installer served as 1.9.5") << QStringLiteral("file/older/") + kInstaller << false;
    QTest::newRow("the 1.9.5 installer") << QStringLiteral("file/") + kInstaller << true;
}

void TestInstallerSafety::offeredVersions_data()
{
    QTest::addColumn<QString>("version"); // "latest-version"
    QTest::addColumn<QString>("name"); // served and validly signed under this name
    QTest::addColumn<int>("mode"); // 0 forced (any mode), 1 asked, 2 in the background
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("balloons");

    const QString offerBox = QStringLiteral("升级提醒|发现新版本 1.9.5 ，是否下载升级？");
    const QString invalidBox = QStringLiteral("错误|无效的下载链接: {url}: 文件名无效");
    const char *modes[] = {"forced", "asked", "background"};
    for (int mode = 0; mode <= 2; ++mode) {
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::newRow(
                    qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(what), QLatin1String(modes[mode]))));
        };
        // Not an offer at all: nothing is fetched and nothing is said.
        row("9.3.sh for the 1.9.3 installer") << "9.3.sh"
                                              << "tarvik-setup-1.9.3.sh" << mode << QStringList() << QStringList();
        row("1.9.5-beta") << "1.9.5-beta"
                          << "tarvik-setup-1.9.5-beta.sh" << mode << QStringList() << QStringList();
        row("01.9.5") << "01.9.5"
                      << "tarvik-setup-01.9.5.sh" << mode << QStringList() << QStringList();
        // An offer whose installer carries other digits.
        const QStringList boxes = mode == 0   ? QStringList {invalidBox}
                                  : mode == 1 ? QStringList {offerBox, invalidBox}
                                              : QStringList();
        const QStringList balloons = mode == 2 ? QStringList {QStringLiteral(
                                             "自动更新失败|新版本 1.9.5 未能自动更新：下载链接无效（文件名无效）。")}
                                               : QStringList();
        row("1.9.5 offered with the 1.9.3 installer") << "1.9.5"
                                                      << "tarvik-setup-1.9.3.sh" << mode << boxes << balloons;
    }
}

// The publisher's valid signature of an older (or any other) build never starts for an offer:
// the offer is plain numbers, and the installer's name carries exactly them.
void TestInstallerSafety::offeredVersions()
{
    QFETCH(QString, version);
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, balloons);
    qputenv("TARVIK_UPDATE_PUBLIC_KEY", m_testKey);
    m_settings->updateMode = mode == 0 ? 1 : mode;
    const QString url = QStringLiteral("http://127.0.0.1:%1/file/%2").arg(m_hostilePort).arg(name);
    QJsonObject linux {{QStringLiteral("latest-version"), version}, {QStringLiteral("update-url"), url}};
    if (mode == 0)
        linux.insert(QStringLiteral("updateflag"), QStringLiteral("force"));
    QVERIFY(m_service.setManifest({{QStringLiteral("version"), QJsonObject {{QStringLiteral("linux"), linux}}}}));
    QStringList told;
    connect(m_updater.get(), &Updater::quietUpdateFailed, this,
            [&](const QString &title, const QString &text) { told << title + QLatin1Char('|') + text; });

    QVERIFY(!runCheck(mode != 0));
    QCOMPARE(m_boxes->seen, QStringList(boxes).replaceInStrings(QStringLiteral("{url}"), url));
    QCOMPARE(told, balloons);
    QCOMPARE(filesWritten(), QStringList());
    QCOMPARE(QDir(privateFolder()).entryList(QDir::Files), QStringList());
}

// A valid signature of the publisher for another file, an older installer above all, does
// not pass for the offered one.
void TestInstallerSafety::otherSignedFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, started);
    qputenv("TARVIK_UPDATE_PUBLIC_KEY", m_testKey);
    const QString served = home(QStringLiteral("served/") + path.mid(path.indexOf(QLatin1Char('/')) + 1));
    QVERIFY(setForcedOffer(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_hostilePort).arg(path)));

    QCOMPARE(runCheck(), started);
    if (started) {
        QCOMPARE(m_boxes->seen, QStringList());
        QCOMPARE(readFile(home(QStringLiteral("Downloads/")) + kInstaller), readFile(served));
        return;
    }
    QCOMPARE(m_boxes->seen, QStringList {kNotVerifiedPrefix + home(QStringLiteral("Downloads/")) + kInstaller
                                         + QStringLiteral(" 是否来自发布者，未启动安装。")});
    QCOMPARE(filesWritten(), QStringList());
    QCOMPARE(QDir(privateFolder()).entryList(QDir::Files), QStringList());
}

void TestInstallerSafety::endlessSignatures_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("endless chunked") << QStringLiteral("chunked");
    QTest::newRow("endless, delimited by the close") << QStringLiteral("close");
    QTest::newRow("1 GB announced") << QStringLiteral("huge");
}

// The answer is refused at once, the connection closes and the client's memory stays flat.
void TestInstallerSafety::endlessSignatures()
{
    QFETCH(QString, mode);
    qputenv("TARVIK_UPDATE_PUBLIC_KEY", m_testKey);
    QVERIFY(setForcedOffer(QStringLiteral("http://127.0.0.1:%1/%2/%3").arg(m_hostilePort).arg(mode, kInstaller)));
    const qint64 before = residentBytes();

    QVERIFY(!runCheck());
    QCOMPARE(m_boxes->seen.size(), 1);
    QVERIFY2(m_boxes->seen.first().startsWith(kNotVerifiedPrefix), qPrintable(m_boxes->seen.first()));
    QByteArray report;
    QVERIFY(waitUntil(
            [&] {
                report += m_hostile.readAll();
                // The end of the server's first line ("port N") may come after that line was read.
                while (report.startsWith('\n'))
                    report.remove(0, 1);
                return report.contains('\n');
            },
            10000));
    const QJsonObject closed = QJsonDocument::fromJson(report.left(report.indexOf('\n'))).object();
    const qint64 grown = residentBytes() - before;
    qInfo("server sent %lld bytes in %.2f s before the close; the client grew by %lld KiB",
          qint64(closed.value(QStringLiteral("sent")).toDouble()), closed.value(QStringLiteral("seconds")).toDouble(),
          grown / 1024);
    QVERIFY2(closed.value(QStringLiteral("path")).toString().endsWith(QStringLiteral(".minisig")), report.constData());
    QVERIFY(closed.value(QStringLiteral("seconds")).toDouble() < 10);
    // The socket buffers of both ends and Qt's bounded read buffer, no more.
    QVERIFY(closed.value(QStringLiteral("sent")).toDouble() < 32 * 1024 * 1024);
    QVERIFY2(grown < 32 * 1024 * 1024, qPrintable(QString::number(grown)));
    QCOMPARE(filesWritten(), QStringList());
    QCOMPARE(QDir(privateFolder()).entryList(QDir::Files), QStringList());
}

// Under an open umask the private folder is 0700 and the installer 0600 while it downloads
// and 0500 once verified; the user's copy is not writable by others either.
void TestInstallerSafety::privateModesUnderOpenUmask()
{
    const mode_t old = ::umask(0);
    QVERIFY(setForcedOffer(QStringLiteral("{base}installers/slow/") + kInstaller));
    QSignalSpy quit(m_updater.get(), &Updater::quitToInstallRequested);
    m_updater->checkVersion(false);
    QString downloading;
    QVERIFY(waitUntil(
            [&] {
                const QStringList files = QDir(privateFolder()).entryList(QDir::Files);
                downloading = files.isEmpty() ? QString() : privateFolder() + QLatin1Char('/') + files.first();
                return !downloading.isEmpty() && QFileInfo(downloading).size() > 0;
            },
            20000));
    const int downloadingMode = modeOf(downloading);
    QVERIFY(waitUntil([&] { return !m_updater->checkState().inProgress; }, 60000));
    ::umask(old);
    QCOMPARE(quit.count(), 1);
    QCOMPARE(modeOf(privateFolder()), 0700);
    // The application's cache folder above it is the client's own too.
    QCOMPARE(modeOf(QFileInfo(privateFolder()).path()), 0700);
    QCOMPARE(downloadingMode, 0600);
    QCOMPARE(modeOf(privateFolder() + QLatin1Char('/') + kInstaller), 0500);
    QCOMPARE(modeOf(home(QStringLiteral("Downloads/")) + kInstaller) & 022, 0);
}

// What waits for the client to quit is gone at its next start; a link in its place is
// removed, not followed.
void TestInstallerSafety::leftInstallersGoAtStart()
{
    QVERIFY(setForcedOffer(QStringLiteral("{base}installers/") + kInstaller));
    QVERIFY(runCheck());
    QVERIFY(QFileInfo::exists(privateFolder() + QLatin1Char('/') + kInstaller));
    Updater::removeLeftInstallers();
    QVERIFY(!QFileInfo::exists(privateFolder()));

    const QString elsewhere = home(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(writeFile(elsewhere + QStringLiteral("/keep"), "kept"));
    QVERIFY(QFile::link(elsewhere, privateFolder()));
    Updater::removeLeftInstallers();
    QVERIFY(!QFileInfo(privateFolder()).isSymLink());
    QCOMPARE(readFile(elsewhere + QStringLiteral("/keep")), QByteArray("kept"));
    QVERIFY(QDir(elsewhere).removeRecursively());
}

QTEST_MAIN(TestInstallerSafety)
#include "tst_installer_safety.moc"
