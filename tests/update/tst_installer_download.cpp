// The installer download of an Updater without a main window against the demo service, up to
// the point where the client would quit: the boxes on the way, the progress dialog, the
// target file, and what is refused. The quiet checks ask ("updateMode" 1), as a manual one does.
#include "ProgressDialogs.h"
#include "Timers.h"
#include "UpdaterFixture.h"
#include "update/Updater.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>

namespace {

const QString kInstaller = QStringLiteral("tarvik-setup-1.9.5.sh");

} // namespace

class TestInstallerDownload : public UpdaterFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void progressDialog_data();
    void progressDialog();
    void refusedLinks_data();
    void refusedLinks();
    void overwriteQuestion();
    void forcedUpdateWaitsTenSecondsBeforeReplacing();
    void redirectQuestion();
    void followedRedirectShowsADialogOfItsOwn();
    void unverifiedInstallerIsNotStarted();
    void brokenOffDownload_data();
    void brokenOffDownload();

private:
    QString base() const { return m_service.baseUrl().toString(); }
    QProgressDialog *waitForDialog();
};

void TestInstallerDownload::initTestCase()
{
    m_updateMode = 1;
    UpdaterFixture::initTestCase();
}

void TestInstallerDownload::init()
{
    UpdaterFixture::init();
    QVERIFY(prepareDownloads());
}

QProgressDialog *TestInstallerDownload::waitForDialog()
{
    QProgressDialog *dialog = nullptr;
    const bool shown = QTest::qWaitFor(
            [&] { return (dialog = qobject_cast<QProgressDialog *>(m_updater->downloadState().dialog.data())); },
            15000);
    return shown ? dialog : nullptr;
}

void TestInstallerDownload::progressDialog_data()
{
    QTest::addColumn<bool>("forced");
    QTest::newRow("offered") << false;
    QTest::newRow("forced") << true;
}

// Either way the download starts at once (no question for a forced one), the timer's quiet
// checks do nothing while it runs, and a cancel leaves no file behind.
void TestInstallerDownload::progressDialog()
{
    QFETCH(bool, forced);
    const QString url = base() + QStringLiteral("installers/slow/") + kInstaller;
    QVERIFY(m_service.setManifest(installerUpdate(url, forced)));
    m_boxes.answer = QStringLiteral("是");
    m_updater->checkVersion(true);
    QProgressDialog *dialog = waitForDialog();
    QVERIFY(dialog);
    QCOMPARE(m_boxes.titlesAndTexts(), forced ? QStringList() : QStringList {offer("1.9.5")});
    QCOMPARE(m_updater->checkState().forcedUpdate, forced);
    QVERIFY(m_updater->checkState().inProgress);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("新版本 1.9.5 下载进度"));
    QCOMPARE(dialog->labelText(), QStringLiteral("下载 ") + url);
    QCOMPARE(dialog->parentWidget(), m_dialogParent.get());
    QVERIFY(!dialog->isModal());
    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    if (forced) {
        QVERIFY(buttons.isEmpty());
        QVERIFY(!dialog->close());
        QVERIFY(dialog->isVisible());
    } else {
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("取消"));
    }

    QVERIFY(QTest::qWaitFor([&] { return privateBytes() > 16 * 1024; }, 10000));
    const int requests = manifestRequests();
    m_updater->checkVersion(true); // what the check timer does
    QVERIFY(m_updater->checkState().inProgress);

    if (forced)
        m_updater->cancelDownload();
    else
        buttons.first()->click();
    QVERIFY(waitForCheckEnd());
    QCOMPARE(privateFiles(), QStringList());
    QCOMPARE(QDir(downloads()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(m_boxes.seen.size(), forced ? 0 : 1);

    // The timer's check sent nothing: a request of it would have reached the service before
    // the next check's, and its answer would have brought the offer or the download again.
    QVERIFY(m_service.setManifestScenario(QStringLiteral("current")));
    QCOMPARE(runCheck(true), QStringList());
    QCOMPARE(manifestRequests(), requests + 1);
    QCOMPARE(m_boxes.seen.size(), forced ? 0 : 1);
    QCOMPARE(m_updater->downloadState().dialog.data(), nullptr);
}

void TestInstallerDownload::refusedLinks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("reason");
    const QString name = QStringLiteral("文件名无效");
    QTest::newRow("..") << "{base}installers/.." << name;
    QTest::newRow("encoded ..") << "{base}installers/%2E%2E" << name;
    QTest::newRow("encoded slash") << "{base}installers/a%2Fb.sh" << name;
    QTest::newRow("climbing out") << "{base}installers/..%2F..%2Fevil.sh" << name;
    QTest::newRow("backslash") << "{base}installers/a%5Cb.sh" << name;
    QTest::newRow("no name") << "{base}installers/" << name;
    QTest::newRow("no version in the name") << "{base}installers/tarvik-setup.sh" << name;
    QTest::newRow("local file") << "file:///bin/sh" << QStringLiteral("只能从网络地址下载");
}

void TestInstallerDownload::refusedLinks()
{
    QFETCH(QString, url);
    QFETCH(QString, reason);
    QVERIFY(m_service.setManifest(installerUpdate(url)));
    m_boxes.answer = QStringLiteral("是");
    m_updater->checkVersion(false);
    QVERIFY(waitForCheckEnd());
    const QString asGiven = QString(url).replace(QLatin1String("{base}"), base());
    const QStringList boxes = m_boxes.titlesAndTexts();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0), offer("1.9.5"));
    const QString prefix = QStringLiteral("错误|无效的下载链接: %1: ").arg(asGiven);
    QVERIFY2(boxes.at(1).startsWith(prefix), qPrintable(boxes.at(1)));
    QCOMPARE(boxes.at(1).mid(prefix.size()), reason);
    QCOMPARE(m_boxes.seen.at(1).icon, QMessageBox::Warning);
    QCOMPARE(QDir(downloads()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(QDir(m_home.path()).entryList({QStringLiteral("*.sh")}, QDir::Files), QStringList());
}

void TestInstallerDownload::overwriteQuestion()
{
    const QString existing = downloads() + QLatin1Char('/') + kInstaller;
    QVERIFY(writeFile(existing, "an older download\n"));

    QVERIFY(m_service.setManifest(installerUpdate(base() + QStringLiteral("installers/") + kInstaller)));
    m_boxes.answers.insert(QStringLiteral("升级提醒"), QStringLiteral("是"));
    m_updater->checkVersion(false);
    QVERIFY(waitForCheckEnd());

    const QString text = QStringLiteral("此处已存在一个文件名为  %1.\n覆盖?").arg(existing);
    QCOMPARE(m_boxes.titlesAndTexts(),
             (QStringList {offer("1.9.5"), QStringLiteral("是否覆盖已存在的 1.9.5 文件|") + text}));
    const BoxRecorder::Box box = m_boxes.seen.at(1);
    QCOMPARE(box.buttons, (QStringList {QStringLiteral("是"), QStringLiteral("否")}));
    QCOMPARE(box.defaultButton, QStringLiteral("否"));
    QVERIFY(box.fixedSize);
    QCOMPARE(readFile(existing), QByteArray("an older download\n"));
}

// The box over an existing file closes itself after 10 s, and only then the download replaces
// the file. The test does not sit the 10 s out: while the box is open (its own event loop
// runs) its closing timer is found, due in more than 9 s, and delivered at once.
void TestInstallerDownload::forcedUpdateWaitsTenSecondsBeforeReplacing()
{
    const QString existing = downloads() + QLatin1Char('/') + kInstaller;
    QVERIFY(writeFile(existing, "an older download\n"));
    QVERIFY(m_service.setManifest(installerUpdate(base() + QStringLiteral("installers/slow/") + kInstaller, true)));
    QCOMPARE(staticSingleShotTimers(10000).size(), 0);
    struct
    {
        int closers = -1;
        int remainingMs = -1;
        bool visible = false;
        bool downloading = true;
        QByteArray file;
    } whileOpen;
    m_boxes.answering = false;
    m_boxes.whileOpen = [&](QMessageBox *box) {
        const QList<RunningTimer> closers = staticSingleShotTimers(10000);
        whileOpen.closers = closers.size();
        whileOpen.visible = box->isVisible();
        whileOpen.downloading = m_updater->downloadState().dialog;
        whileOpen.file = readFile(existing);
        if (closers.size() == 1) {
            whileOpen.remainingMs = closers.first().remainingMs();
            closers.first().fireNow(); // as when the 10 s have passed
        } else {
            box->accept(); // the test fails below instead of waiting for ever
        }
    };
    m_updater->checkVersion(true);
    QProgressDialog *dialog = waitForDialog();
    QVERIFY(dialog);
    QCOMPARE(whileOpen.closers, 1);
    qInfo("the box would have closed itself in %d ms", whileOpen.remainingMs);
    QVERIFY(whileOpen.remainingMs >= 9000);
    QVERIFY(whileOpen.visible);
    // Until then nothing is downloaded, and the older file stays.
    QVERIFY(!whileOpen.downloading);
    QCOMPARE(whileOpen.file, QByteArray("an older download\n"));

    QCOMPARE(m_boxes.titlesAndTexts(), QStringList {QStringLiteral("升级提醒|10秒后自动下载新版本 1.9.5 安装升级")});
    QCOMPARE(m_boxes.seen.first().icon, QMessageBox::Information);
    QCOMPARE(m_boxes.seen.first().parent, m_dialogParent.get());
    // The older file is replaced only by a verified installer.
    QVERIFY(QTest::qWaitFor([&] { return privateBytes() > 16 * 1024; }, 10000));
    QCOMPARE(readFile(existing), QByteArray("an older download\n"));
    m_updater->cancelDownload();
    QVERIFY(waitForCheckEnd());
    QCOMPARE(readFile(existing), QByteArray("an older download\n"));
    QCOMPARE(privateFiles(), QStringList());
}

void TestInstallerDownload::redirectQuestion()
{
    QVERIFY(m_service.setManifest(installerUpdate(base() + QStringLiteral("installers/redirect/") + kInstaller)));
    m_boxes.answers.insert(QStringLiteral("升级提醒"), QStringLiteral("是"));
    m_updater->checkVersion(true);
    QVERIFY(waitForCheckEnd());
    QCOMPARE(m_boxes.titlesAndTexts(),
             (QStringList {offer("1.9.5"),
                           QStringLiteral("重定向|重定向到 %1installers/%2 ？").arg(base(), kInstaller)}));
    QCOMPARE(m_boxes.seen.at(1).defaultButton, QStringLiteral("否"));
    QCOMPARE(QDir(downloads()).entryList(QDir::Files), QStringList());
}

// Yes restarts the download at the new address, under a progress dialog of its own, and the
// installer is taken once that download completes.
void TestInstallerDownload::followedRedirectShowsADialogOfItsOwn()
{
    ProgressDialogs dialogs;
    QVERIFY(m_service.setManifest(installerUpdate(base() + QStringLiteral("installers/redirect/") + kInstaller)));
    m_boxes.answer = QStringLiteral("是");
    m_updater->checkVersion(true);
    QVERIFY(waitForCheckEnd());
    const QString title = QStringLiteral("新版本 1.9.5 下载进度");
    QCOMPARE(dialogs.shown, (QStringList {title, title}));
    QCOMPARE(m_quitRequests, 1);
    QCOMPARE(m_updater->downloadState().dialog.data(), nullptr);
}

// Downloaded in full, refused by the signature check: nothing runs, and the updater does not
// ask the window to quit.
void TestInstallerDownload::unverifiedInstallerIsNotStarted()
{
    const QString name = QStringLiteral("tarvik-setup-1.9.5-unsigned.sh");
    QVERIFY(m_service.setManifest(installerUpdate(base() + QStringLiteral("installers/") + name)));
    m_boxes.answer = QStringLiteral("是");
    m_updater->checkVersion(true);
    QVERIFY(waitForCheckEnd());
    const QString path = downloads() + QLatin1Char('/') + name;
    QCOMPARE(m_boxes.titlesAndTexts(),
             (QStringList {offer("1.9.5"),
                           QStringLiteral("错误|无法验证下载的安装程序 %1 是否来自发布者，未启动安装。").arg(path)}));
    QCOMPARE(m_boxes.seen.at(1).icon, QMessageBox::Warning);
    // Nothing unverified is left, neither for the user nor in the client's own folder.
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(privateFiles(), QStringList());
    QCOMPARE(m_quitRequests, 0);
}

void TestInstallerDownload::brokenOffDownload_data()
{
    QTest::addColumn<QString>("mode");
    // Per request after the first: the Range asked for (empty: none) and the answer's status.
    QTest::addColumn<QStringList>("ranges");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<bool>("installs");

    const QString half = QStringLiteral("bytes=131072-");
    // With an ETag the rest is asked for, under If-Range.
    QTest::newRow("resumed") << "resumable" << QStringList {half} << QList<int> {206} << true;
    // The server answers the range with all of it: the download starts again.
    QTest::newRow("ranges ignored") << "norange" << QStringList {half} << QList<int> {200} << true;
    // Nothing names the bytes: the download ends where it broke off, with nothing kept.
    QTest::newRow("no validator") << "broken" << QStringList() << QList<int>() << false;
}

// An installer whose connection breaks off halfway goes on with a Range request checked by its
// ETag, or starts again; every rule of a whole download still holds: one private file, the
// signature over all the bytes, nothing left of a download that does not complete.
void TestInstallerDownload::brokenOffDownload()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, ranges);
    QFETCH(QList<int>, statuses);
    QFETCH(bool, installs);
    ProgressDialogs dialogs;
    const QString path = QStringLiteral("/installers/%1/%2").arg(mode, kInstaller);
    QVERIFY(m_service.setManifest(installerUpdate(base() + path.mid(1))));
    m_boxes.answer = QStringLiteral("是");
    m_updater->checkVersion(true);
    QVERIFY(waitForCheckEnd());

    const QList<PageEvent> requests = requestEvents(QStringLiteral("installer:request"));
    QCOMPARE(requests.size(), ranges.size() + 1);
    QCOMPARE(requests.first().args.at(2).toObject(), QJsonObject());
    for (int i = 0; i < ranges.size(); ++i) {
        const PageEvent &request = requests.at(i + 1);
        QCOMPARE(request.args.at(0).toString(), path);
        const QJsonObject headers = request.args.at(2).toObject();
        QCOMPARE(headers.value(QStringLiteral("Range")).toString(), ranges.at(i));
        // The ETag the first answer carried, which the service makes from the name and size.
        const QString ifRange = ranges.at(i).isEmpty() ? QString() : QStringLiteral("\"%1-262144\"").arg(kInstaller);
        QCOMPARE(headers.value(QStringLiteral("If-Range")).toString(), ifRange);
        QCOMPARE(request.args.at(1).toInt(), statuses.at(i));
    }

    QCOMPARE(m_quitRequests, installs ? 1 : 0);
    const QString copy = downloads() + QLatin1Char('/') + kInstaller;
    QCOMPARE(QFileInfo::exists(copy), installs);
    if (installs) {
        QCOMPARE(QFileInfo(copy).size(), qint64(256 * 1024));
        QCOMPARE(privateFiles(), QStringList {kInstaller});
    } else {
        QCOMPARE(privateFiles(), QStringList());
    }
    QCOMPARE(m_boxes.titlesAndTexts(), QStringList {offer("1.9.5")});
    // One dialog goes through the breaks; a new try of its own shows none.
    QCOMPARE(dialogs.shown, QStringList {QStringLiteral("新版本 1.9.5 下载进度")});
}

QTEST_MAIN(TestInstallerDownload)
#include "tst_installer_download.moc"
