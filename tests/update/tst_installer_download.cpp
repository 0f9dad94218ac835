// The installer download of a real main window against the demo service, up to the point
// where the client would quit: the boxes on the way, the progress dialog, the target file,
// and what is refused.
#include "WindowFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>

namespace {

const QString kInstaller = QStringLiteral("tarvik-setup.sh");

QJsonObject update(const QString &url, bool forced = false)
{
    QJsonObject members {{QStringLiteral("latest-version"), QStringLiteral("1.9.5")},
                         {QStringLiteral("update-url"), url}};
    if (forced)
        members.insert(QStringLiteral("updateflag"), QStringLiteral("force"));
    return platform(members);
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestInstallerDownload : public WindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void progressDialog_data();
    void progressDialog();
    void refusedLinks_data();
    void refusedLinks();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void forcedUpdateWaitsTenSecondsBeforeReplacing();
    void redirectQuestion();
    void unverifiedInstallerIsNotStarted();

private:
    QString downloads() const { return m_home.filePath(QStringLiteral("downloads")); }
    QString base() const { return m_service.baseUrl().toString(); }
    QProgressDialog *waitForDialog();
    void waitForCheckEnd()
    {
        QVERIFY(waitUntil([&] { return !m_window->versionCheckState().inProgress; }, 30000));
    }
};

void TestInstallerDownload::initTestCase()
{
    WindowFixture::initTestCase();
    // This build (for tests) takes the publisher key from the environment.
    const QByteArray key = m_service.publisherKey();
    QVERIFY(!key.isEmpty());
    qputenv("TARVIK_UPDATE_PUBLIC_KEY", key);
}

void TestInstallerDownload::init()
{
    WindowFixture::init();
    QDir(downloads()).removeRecursively();
    QVERIFY(QDir().mkpath(downloads()));
    appSettings()->downloadPath = downloads();
}

QProgressDialog *TestInstallerDownload::waitForDialog()
{
    QProgressDialog *dialog = nullptr;
    waitUntil([&] { return (dialog = qobject_cast<QProgressDialog *>(m_window->downloadState().dialog.data())); },
              15000);
    return dialog;
}

void TestInstallerDownload::progressDialog_data()
{
    QTest::addColumn<bool>("forced");
    QTest::newRow("offered") << false;
    QTest::newRow("forced") << true;
}

// Either way the download starts at once (no question for a forced one), the timer's quiet
// checks do nothing while it runs, and a cancel leaves the partial file.
void TestInstallerDownload::progressDialog()
{
    QFETCH(bool, forced);
    const QString url = base() + QStringLiteral("installers/slow/") + kInstaller;
    QVERIFY(m_service.setManifest(update(url, forced)));
    m_boxes.answer = QStringLiteral("是");
    m_window->checkVersion(true);
    QProgressDialog *dialog = waitForDialog();
    QVERIFY(dialog);
    QCOMPARE(m_boxes.titlesAndTexts(), forced ? QStringList() : QStringList {offer("1.9.5")});
    QCOMPARE(m_window->versionCheckState().forcedUpdate, forced);
    QVERIFY(m_window->versionCheckState().inProgress);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("新版本 1.9.5 下载进度"));
    QCOMPARE(dialog->labelText(), QStringLiteral("下载 ") + url);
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

    const QString partial = downloads() + QLatin1Char('/') + kInstaller;
    QVERIFY(waitUntil([&] { return QFileInfo(partial).size() > 16 * 1024; }, 10000));
    const int requests = manifestRequests();
    m_window->checkVersion(true); // what the check timer does
    QTest::qWait(1500);
    QCOMPARE(manifestRequests(), requests);
    QVERIFY(m_window->versionCheckState().inProgress);

    if (forced)
        m_window->cancelDownload();
    else
        buttons.first()->click();
    waitForCheckEnd();
    QVERIFY(QFileInfo(partial).size() > 16 * 1024);
    QVERIFY(QFileInfo(partial).size() < 256 * 1024);
    QCOMPARE(m_boxes.seen.size(), forced ? 0 : 1);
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
    QTest::newRow("local file") << "file:///bin/sh" << QStringLiteral("只能从网络地址下载");
}

void TestInstallerDownload::refusedLinks()
{
    QFETCH(QString, url);
    QFETCH(QString, reason);
    QVERIFY(m_service.setManifest(update(url)));
    m_boxes.answer = QStringLiteral("是");
    m_window->checkVersion(false);
    waitForCheckEnd();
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

void TestInstallerDownload::overwriteQuestion_data()
{
    QTest::addColumn<bool>("inFolder");
    QTest::newRow("download folder") << true;
    QTest::newRow("not a folder: current directory") << false;
}

void TestInstallerDownload::overwriteQuestion()
{
    QFETCH(bool, inFolder);
    const QString before = QDir::currentPath();
    const QString current = m_home.filePath(QStringLiteral("current"));
    QVERIFY(QDir().mkpath(current));
    QVERIFY(QDir::setCurrent(current));
    if (!inFolder)
        appSettings()->downloadPath = m_home.filePath(QStringLiteral("no such folder"));
    const QString existing
            = inFolder ? downloads() + QLatin1Char('/') + kInstaller : current + QLatin1Char('/') + kInstaller;
    QVERIFY(writeFile(existing, "an older download\n"));

    QVERIFY(m_service.setManifest(update(base() + QStringLiteral("installers/") + kInstaller)));
    m_boxes.answers.insert(QStringLiteral("升级提醒"), QStringLiteral("是"));
    m_window->checkVersion(false);
    waitForCheckEnd();
    QVERIFY(QDir::setCurrent(before));

    const QString text = inFolder ? QStringLiteral("此处已存在一个文件名为  %1.\n覆盖?").arg(existing)
                                  : QStringLiteral("此处已存在一个文件名为  %1 在当前目录.\n覆盖?").arg(kInstaller);
    QCOMPARE(m_boxes.titlesAndTexts(),
             (QStringList {offer("1.9.5"), QStringLiteral("是否覆盖已存在的 1.9.5 文件|") + text}));
    const BoxRecorder::Box box = m_boxes.seen.at(1);
    QCOMPARE(box.buttons, (QStringList {QStringLiteral("是"), QStringLiteral("否")}));
    QCOMPARE(box.defaultButton, QStringLiteral("否"));
    QVERIFY(box.fixedSize);
    QCOMPARE(readFile(existing), QByteArray("an older download\n"));
}

void TestInstallerDownload::forcedUpdateWaitsTenSecondsBeforeReplacing()
{
    const QString existing = downloads() + QLatin1Char('/') + kInstaller;
    QVERIFY(writeFile(existing, "an older download\n"));
    QVERIFY(m_service.setManifest(update(base() + QStringLiteral("installers/slow/") + kInstaller, true)));
    m_boxes.answering = false;
    QElapsedTimer clock;
    m_boxes.whileOpen = [&](QMessageBox *) { clock.start(); };
    m_window->checkVersion(true);
    QProgressDialog *dialog = waitForDialog();
    QVERIFY(dialog);
    qInfo("the box closed itself after %lld ms", clock.elapsed());
    QVERIFY(clock.elapsed() >= 9000);
    QCOMPARE(m_boxes.titlesAndTexts(), QStringList {QStringLiteral("升级提醒|10秒后自动下载新版本 1.9.5 安装升级")});
    QCOMPARE(m_boxes.seen.first().icon, QMessageBox::Information);
    QVERIFY(waitUntil([&] { return QFileInfo(existing).size() > 16 * 1024; }, 10000));
    m_window->cancelDownload();
    waitForCheckEnd();
}

void TestInstallerDownload::redirectQuestion()
{
    QVERIFY(m_service.setManifest(update(base() + QStringLiteral("installers/redirect/") + kInstaller)));
    m_boxes.answers.insert(QStringLiteral("升级提醒"), QStringLiteral("是"));
    m_window->checkVersion(true);
    waitForCheckEnd();
    QCOMPARE(m_boxes.titlesAndTexts(),
             (QStringList {offer("1.9.5"),
                           QStringLiteral("重定向|重定向到 %1installers/%2 ？").arg(base(), kInstaller)}));
    QCOMPARE(m_boxes.seen.at(1).defaultButton, QStringLiteral("否"));
    QCOMPARE(QDir(downloads()).entryList(QDir::Files), QStringList());
}

void TestInstallerDownload::unverifiedInstallerIsNotStarted()
{
    const QString name = QStringLiteral("tarvik-setup-unsigned.sh");
    QVERIFY(m_service.setManifest(update(base() + QStringLiteral("installers/") + name)));
    m_boxes.answer = QStringLiteral("是");
    m_window->checkVersion(true);
    waitForCheckEnd();
    const QString path = downloads() + QLatin1Char('/') + name;
    QCOMPARE(m_boxes.titlesAndTexts(),
             (QStringList {offer("1.9.5"),
                           QStringLiteral("错误|无法验证下载的安装程序 %1 是否来自发布者，未启动安装。").arg(path)}));
    QCOMPARE(m_boxes.seen.at(1).icon, QMessageBox::Warning);
    QCOMPARE(QFileInfo(path).size(), 256 * 1024);
    QVERIFY(!(QFileInfo(path).permissions() & QFileDevice::ExeOwner));
    QVERIFY(m_window->isVisible());
}

QCEFVIEW_TEST_MAIN(TestInstallerDownload)
#include "tst_installer_download.moc"
