// An offered update in the real client: the installer downloads into a private file, is
// checked there against the publisher's signature, copied into the download folder and
// started from the private copy as the client quits; everything
// else (no or a wrong signature, cancel, a broken transfer, a declined question) starts
// nothing and leaves the client running. The start-up check asks ("updateMode" 1) unless a
// test chooses another mode: what each mode does with each manifest is a table of its own.
#include "ClientUnderTest.h"
#include "Tools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QtTest>

namespace {

const QString kOffer = QStringLiteral("升级提醒");
const QString kProgress = QStringLiteral("新版本 1.9.5 下载进度");
const QString kRedirect = QStringLiteral("重定向");
const QString kOverwrite = QStringLiteral("是否覆盖已存在的 1.9.5 文件");
const QString kError = QStringLiteral("错误");
const QString kInstaller = QStringLiteral("tarvik-setup-1.9.5.sh");
// The offer and the restart question of a background download share the title.
const QString kRestart = kOffer;

// A client whose download folder is $HOME/Downloads and whose installers report to a marker
// file; it trusts the key the demo service signs with.
struct UpdateClient : ClientUnderTest
{
    QString downloads() const { return home.path(QStringLiteral("Downloads")); }
    QString marker() const { return home.path(QStringLiteral("installer-ran.txt")); }
    int updateMode = 1;

    // The manifest offers 1.9.5 with its installer at updatePath, or names 1.9.4 when it is empty.
    bool start(const QString &updatePath, bool forced = false, const QString &downloadPath = QString())
    {
        if (!startService())
            return false;
        home.writeSettings(QStringLiteral("SoftwareUpdateSettings"), QStringLiteral("updateMode"), updateMode);
        QDir().mkpath(downloads());
        home.writeSettings(QStringLiteral("DownloadSettings"), QStringLiteral("downloadPath"),
                           downloadPath.isEmpty() ? downloads() : downloadPath);
        QJsonObject linux {{QStringLiteral("latest-version"), QStringLiteral("1.9.4")}};
        if (!updatePath.isEmpty()) {
            linux.insert(QStringLiteral("latest-version"), QStringLiteral("1.9.5"));
            linux.insert(QStringLiteral("update-url"), QStringLiteral("{base}installers/") + updatePath);
        }
        if (forced)
            linux.insert(QStringLiteral("updateflag"), QStringLiteral("force"));
        if (!service.setManifest({{QStringLiteral("version"), QJsonObject {{QStringLiteral("linux"), linux}}}}))
            return false;
        const QByteArray key = service.publisherKey();
        if (key.isEmpty())
            return false;
        tarvik.setEnv(QStringLiteral("TARVIK_UPDATE_PUBLIC_KEY"), QString::fromLatin1(key));
        tarvik.setEnv(QStringLiteral("TARVIK_DEMO_INSTALLER_MARKER"), marker());
        return startClient();
    }

    // The viewable window of the client with exactly that title; 0 when none comes.
    xwin::Window waitForBox(const QString &title, int timeoutMs = 30000)
    {
        xwin::Window found = 0;
        waitUntil(
                [&] {
                    for (xwin::Window w : xwin::windowsOf(tarvik.pid(), title))
                        if (xwin::isViewable(w) && xwin::title(w) == title)
                            found = w;
                    return found != 0;
                },
                timeoutMs, 100);
        return found;
    }
    bool boxGone(xwin::Window box, int timeoutMs = 10000)
    {
        return waitUntil([&] { return !xwin::isViewable(box); }, timeoutMs, 100);
    }
    // Yes is the default of the update offer; the other questions default to No.
    bool answer(const QString &title, bool yes, bool yesIsDefault)
    {
        const xwin::Window box = waitForBox(title);
        if (!box)
            return false;
        bool pressed = false;
        if (yes == yesIsDefault)
            pressed = xwin::pressKeys(box, QStringLiteral("Return"));
        else if (!yes) // Escape answers No
            pressed = xwin::pressKeys(box, QStringLiteral("Escape"));
        else // from No, the focus moves on to Yes
            pressed = xwin::pressKeys(box, QStringLiteral("Tab"))
                      && runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("space")}).ok();
        return pressed && boxGone(box);
    }
    // An installer of an earlier offer, already in the download folder; empty on failure.
    QString olderDownload()
    {
        QDir().mkpath(downloads());
        QFile file(downloads() + QLatin1Char('/') + kInstaller);
        return file.open(QIODevice::WriteOnly) && file.write("an older download\n") > 0 ? file.fileName() : QString();
    }
    QStringList markerLines() const
    {
        QFile file(marker());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The verified private copy starts, in the download folder.
    QString privateInstaller() const
    {
        return home.path(QStringLiteral(".cache/BREVANTA/Tarvik/installers/")) + kInstaller;
    }
    QString ranLine(const QString &folder, const QString &variant = QStringLiteral("signed")) const
    {
        return QStringLiteral("variant=%1\tpath=%2\tcwd=%3\targs=0").arg(variant, privateInstaller(), folder);
    }
    bool quitsAndRuns(const QString &folder)
    {
        if (!tarvik.waitForExit(60000)) {
            qWarning("the client did not quit");
            return false;
        }
        return waitUntil([&] { return !markerLines().isEmpty(); }, 15000)
               && markerLines() == QStringList {ranLine(folder)};
    }
    // Still running a while later, and nothing was started.
    bool staysAndStartsNothing()
    {
        QTest::qWait(3000);
        return tarvik.isRunning() && markerLines().isEmpty();
    }
    QStringList privateFiles() const
    {
        return QDir(QFileInfo(privateInstaller()).path()).entryList(QDir::Files | QDir::Hidden);
    }
    QStringList downloadedFiles() const { return QDir(downloads()).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

class E2eUpdateDownload : public QObject
{
    Q_OBJECT
private slots:
    void signedInstallerStartsAndTheClientQuits();
    void unverifiedInstallersNeverStart_data();
    void unverifiedInstallersNeverStart();
    void redirectYesDownloadsAgainIntoTheSameFile();
    void redirectNoDeletesThePartialFile();
    void cancelLeavesNoFile();
    void brokenTransferLeavesNoFile();
    void existingFileNoKeepsItAndTheNextCheckWorks();
    void forcedUpdateOverAnExistingFile();
    void missingFolderIsCreated();
    void updateModes_data();
    void updateModes();
    void laterStartsTheInstallerAtTheNextQuit();
    void quitDuringABackgroundDownloadLeavesNothing();
    void quitToInstallCancelsPageDownloads();
};

void E2eUpdateDownload::signedInstallerStartsAndTheClientQuits()
{
    UpdateClient client;
    QVERIFY(client.start(kInstaller));
    QVERIFY(client.answer(kOffer, true, true));
    QVERIFY(client.quitsAndRuns(client.downloads()));
    QCOMPARE(client.tarvik.exitCode(), 0);
    // Checks the copy in the download folder, which must be complete and executable even though
    // the private one is what ran.
    const QFileInfo installer(client.downloads() + QLatin1Char('/') + kInstaller);
    QCOMPARE(installer.size(), 256 * 1024);
    QVERIFY(installer.permissions() & QFileDevice::ExeOwner);
}

void E2eUpdateDownload::unverifiedInstallersNeverStart_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("no signature") << "tarvik-setup-1.9.5-unsigned.sh";
    QTest::newRow("tampered") << "tarvik-setup-1.9.5-tampered.sh";
    QTest::newRow("signed by another key") << "tarvik-setup-1.9.5-wrong-key.sh";
}

void E2eUpdateDownload::unverifiedInstallersNeverStart()
{
    QFETCH(QString, name);
    UpdateClient client;
    QVERIFY(client.start(name));
    QVERIFY(client.answer(kOffer, true, true));
    const xwin::Window warning = client.waitForBox(kError);
    QVERIFY2(warning, "no warning that the installer could not be verified");
    // Both folders are checked while the warning is still open, so the rejected file has to be
    // gone before the user answers.
    QCOMPARE(QDir(client.downloads()).entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(QFileInfo(client.privateInstaller()).path()).entryList(QDir::Files), QStringList());
    QVERIFY(xwin::pressKeys(warning, QStringLiteral("Return")));
    QVERIFY(client.boxGone(warning));
    QVERIFY(client.staysAndStartsNothing());
}

void E2eUpdateDownload::redirectYesDownloadsAgainIntoTheSameFile()
{
    UpdateClient client;
    QVERIFY(client.start(QStringLiteral("redirect/") + kInstaller));
    QVERIFY(client.answer(kOffer, true, true));
    QVERIFY2(client.waitForBox(kRedirect), "no question about the redirect");
    // The question is still open here, so nothing may have been started yet.
    QVERIFY(client.markerLines().isEmpty());
    QVERIFY(client.answer(kRedirect, true, false));
    QVERIFY(client.quitsAndRuns(client.downloads()));
    // Exactly one file under the expected name: the second download leaves no partial or renamed
    // file beside it.
    QCOMPARE(QDir(client.downloads()).entryList(QDir::Files), QStringList {kInstaller});
}

void E2eUpdateDownload::redirectNoDeletesThePartialFile()
{
    UpdateClient client;
    QVERIFY(client.start(QStringLiteral("redirect/") + kInstaller));
    QVERIFY(client.answer(kOffer, true, true));
    QVERIFY(client.answer(kRedirect, false, false));
    // The pause in this call also gives the client time to delete the partial file before the
    // folder is listed.
    QVERIFY(client.staysAndStartsNothing());
    QCOMPARE(QDir(client.downloads()).entryList(QDir::Files), QStringList());
}

// Nothing reaches the download folder before it is verified, and a cancel leaves nothing.
void E2eUpdateDownload::cancelLeavesNoFile()
{
    UpdateClient client;
    QVERIFY(client.start(QStringLiteral("slow/") + kInstaller));
    QVERIFY(client.answer(kOffer, true, true));
    const xwin::Window dialog = client.waitForBox(kProgress);
    QVERIFY2(dialog, "no progress dialog");
    const QDir privateFolder(QFileInfo(client.privateInstaller()).path());
    // More than 16384 bytes on disk proves that the transfer is under way, so Escape interrupts a
    // real download and there is a partial file to remove.
    QVERIFY(waitUntil(
            [&] {
                const QFileInfoList files = privateFolder.entryInfoList(QDir::Files);
                return !files.isEmpty() && files.first().size() > 16 * 1024;
            },
            10000));
    QCOMPARE(QDir(client.downloads()).entryList(QDir::Files), QStringList());
    QVERIFY(xwin::pressKeys(dialog, QStringLiteral("Escape")));
    QVERIFY(client.boxGone(dialog));
    QVERIFY(client.staysAndStartsNothing());
    QCOMPARE(privateFolder.entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(client.downloads()).entryList(QDir::Files), QStringList());
}

void E2eUpdateDownload::brokenTransferLeavesNoFile()
{
    UpdateClient client;
    QVERIFY(client.start(QStringLiteral("broken/") + kInstaller));
    // The half file may come and go between two looks: the private folder's changes tell.
    const QString privateFolder = QFileInfo(client.privateInstaller()).path();
    // QFileSystemWatcher cannot watch a path that does not exist, so the folder is made first. The
    // watcher is in place before the offer is accepted and thus sees the first file appear.
    QVERIFY(QDir().mkpath(privateFolder));
    QFileSystemWatcher watcher({privateFolder});
    int changes = 0;
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, [&] { ++changes; });
    QVERIFY(client.answer(kOffer, true, true));
    // Has to come before the check for an empty folder, which would otherwise pass before the
    // download had begun.
    QVERIFY2(waitUntil([&] { return changes > 0; }, 15000), "the download did not begin");
    QVERIFY2(waitUntil([&] { return QDir(privateFolder).entryList(QDir::Files).isEmpty(); }, 30000),
             "the broken download stayed on disk");
    QCOMPARE(QDir(client.downloads()).entryList(QDir::Files), QStringList());
    QVERIFY(client.staysAndStartsNothing());
    // A broken transfer ends without the error box that a failed verification brings.
    QCOMPARE(client.waitForBox(kError, 500), xwin::Window(0));
}

void E2eUpdateDownload::existingFileNoKeepsItAndTheNextCheckWorks()
{
    UpdateClient client;
    const QString existing = client.olderDownload();
    QVERIFY(!existing.isEmpty());
    QVERIFY(client.start(kInstaller));
    QVERIFY(client.answer(kOffer, true, true));
    QVERIFY(client.answer(kOverwrite, false, false));
    QVERIFY(client.staysAndStartsNothing());
    QFile file(existing);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("an older download\n"));

    // "检查版本" of the tray menu (the entry above the last one) runs a new check.
    const xwin::Window icon = client.tarvik.waitForTrayIcon();
    QVERIFY(icon);
    // The menu is a window of its own, so a higher count shows that it is open and can take keys.
    const int windowsBefore = xwin::viewableWindowsOf(client.tarvik.pid()).size();
    QVERIFY(xwin::rightClick(icon));
    QVERIFY(waitUntil([&] { return xwin::viewableWindowsOf(client.tarvik.pid()).size() > windowsBefore; }, 10000));
    // With nothing selected, the first Up goes to the last entry and the second to the one above
    // it.
    QVERIFY(runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")})
                    .ok());
    QVERIFY2(client.waitForBox(kOffer), "a manual check after the declined overwrite offered nothing");
    QVERIFY(client.answer(kOffer, false, true));
}

// The 10-second box closes by itself, and the forced dialog cannot be dismissed.
void E2eUpdateDownload::forcedUpdateOverAnExistingFile()
{
    UpdateClient client;
    const QString existing = client.olderDownload();
    QVERIFY(!existing.isEmpty());
    QVERIFY(client.start(QStringLiteral("slow/") + kInstaller, true));
    const xwin::Window wait = client.waitForBox(kOffer);
    QVERIFY2(wait, "no box before the forced download");
    QElapsedTimer shown;
    // The clock starts once the box has been found, so it reads a little less than the box's real
    // life; the 8000 ms limit below leaves room for that.
    shown.start();
    QVERIFY2(client.boxGone(wait, 15000), "the box did not close by itself");
    qInfo("the box closed itself after %lld ms", shown.elapsed());
    QVERIFY(shown.elapsed() > 8000);

    const xwin::Window dialog = client.waitForBox(kProgress);
    QVERIFY2(dialog, "no progress dialog");
    QVERIFY(xwin::pressKeys(dialog, QStringLiteral("Escape")));
    QVERIFY(xwin::pressKeys(dialog, QStringLiteral("alt+F4")));
    QTest::qWait(500);
    // The download goes on during the key presses and may finish within the pause. A dialog that
    // is gone is therefore accepted if the installer has already reported.
    QVERIFY2(xwin::isViewable(dialog) || !client.markerLines().isEmpty(), "the forced dialog was dismissed");
    // No overwrite question is answered on the way here: a forced update goes ahead although the
    // older file exists.
    QVERIFY(client.quitsAndRuns(client.downloads()));
}

void E2eUpdateDownload::missingFolderIsCreated()
{
    UpdateClient client;
    // The client runs in its home folder, which never takes the installer.
    const QString folder = client.home.path(QStringLiteral("no such folder"));
    QVERIFY(client.start(kInstaller, false, folder));
    QVERIFY(client.answer(kOffer, true, true));
    QVERIFY(client.quitsAndRuns(folder));
    QCOMPARE(QFileInfo(folder + QLatin1Char('/') + kInstaller).size(), 256 * 1024);
    // An installer in the home folder would mean that the missing folder had been replaced by the
    // working folder.
    QVERIFY(!QFileInfo::exists(client.home.path(kInstaller)));
}

namespace {

// What the start-up check leads to.
enum class Outcome {
    Nothing, // no box, no dialog; after a quit nothing runs
    Offered, // the question first; after 是 the download with its dialog, the quit and the installer
    Restart, // downloaded and verified without a dialog, then the restart question; 是 quits and runs it
    Forced, // the download with its dialog at once, the quit and the installer
};

} // namespace
Q_DECLARE_METATYPE(Outcome)

void E2eUpdateDownload::updateModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<Outcome>("outcome");
    const char *names[] = {"不检查更新", "仅提醒", "自动下载并更新"};
    const Outcome newer[] = {Outcome::Nothing, Outcome::Offered, Outcome::Restart};
    for (int mode = 0; mode <= 2; ++mode) {
        const QString name = QString::fromUtf8(names[mode]);
        QTest::newRow(qPrintable(name + QStringLiteral(", current"))) << mode << "current" << Outcome::Nothing;
        QTest::newRow(qPrintable(name + QStringLiteral(", newer"))) << mode << "newer" << newer[mode];
        QTest::newRow(qPrintable(name + QStringLiteral(", forced"))) << mode << "forced" << Outcome::Forced;
    }
}

void E2eUpdateDownload::updateModes()
{
    QFETCH(int, mode);
    QFETCH(QString, manifest);
    QFETCH(Outcome, outcome);
    UpdateClient client;
    client.updateMode = mode;
    // Slowly, so that a progress dialog stays long enough to be seen.
    QVERIFY(client.start(manifest == QLatin1String("current") ? QString() : QStringLiteral("slow/") + kInstaller,
                         manifest == QLatin1String("forced")));
    QVERIFY(client.service.waitForEvent(QStringLiteral("manifest:request"), 60000));
    switch (outcome) {
    case Outcome::Nothing:
        QVERIFY(client.staysAndStartsNothing());
        QCOMPARE(client.waitForBox(kOffer, 500), xwin::Window(0));
        QCOMPARE(client.waitForBox(kProgress, 500), xwin::Window(0));
        QCOMPARE(client.downloadedFiles(), QStringList());
        QVERIFY(client.tarvik.quitFromTrayMenu());
        QVERIFY(client.tarvik.waitForExit(60000));
        QTest::qWait(2000);
        QCOMPARE(client.markerLines(), QStringList());
        return;
    case Outcome::Offered: {
        const xwin::Window box = client.waitForBox(kOffer);
        QVERIFY(box);
        QCOMPARE(client.downloadedFiles(), QStringList());
        QVERIFY(client.answer(kOffer, true, true));
        QVERIFY2(client.waitForBox(kProgress), "no progress dialog");
        break;
    }
    case Outcome::Restart: {
        bool dialog = false;
        xwin::Window box = 0;
        waitUntil(
                [&] {
                    dialog = dialog || !xwin::windowsOf(client.tarvik.pid(), kProgress).isEmpty();
                    return (box = client.waitForBox(kRestart, 0)) != 0;
                },
                60000, 50);
        QVERIFY2(box, "no restart question");
        QVERIFY2(!dialog, "a progress dialog came");
        // Asked once the installer is verified and in the download folder.
        QCOMPARE(client.downloadedFiles(), QStringList {kInstaller});
        QVERIFY(client.markerLines().isEmpty());
        QVERIFY(client.answer(kRestart, true, true));
        break;
    }
    case Outcome::Forced:
        QVERIFY2(client.waitForBox(kProgress), "no progress dialog");
        break;
    }
    QVERIFY(client.quitsAndRuns(client.downloads()));
    QCOMPARE(client.downloadedFiles(), QStringList {kInstaller});
}

// "稍后" keeps the client running; the tray's 退出 then starts the verified installer.
void E2eUpdateDownload::laterStartsTheInstallerAtTheNextQuit()
{
    UpdateClient client;
    client.updateMode = 2;
    QVERIFY(client.start(kInstaller));
    QVERIFY(client.answer(kRestart, false, true));
    QVERIFY(client.staysAndStartsNothing());
    QCOMPARE(client.privateFiles(), QStringList {kInstaller});
    QVERIFY(client.tarvik.quitFromTrayMenu());
    QVERIFY(client.quitsAndRuns(client.downloads()));
}

void E2eUpdateDownload::quitDuringABackgroundDownloadLeavesNothing()
{
    UpdateClient client;
    client.updateMode = 2;
    QVERIFY(client.start(QStringLiteral("slow/") + kInstaller));
    QVERIFY(waitUntil(
            [&] {
                const QFileInfoList files
                        = QDir(QFileInfo(client.privateInstaller()).path()).entryInfoList(QDir::Files | QDir::Hidden);
                return !files.isEmpty() && files.first().size() > 16 * 1024;
            },
            60000));
    QVERIFY(client.tarvik.quitFromTrayMenu());
    QVERIFY(client.tarvik.waitForExit(60000));
    QCOMPARE(client.privateFiles(), QStringList());
    QCOMPARE(client.downloadedFiles(), QStringList());
    QTest::qWait(2000);
    QCOMPARE(client.markerLines(), QStringList());
}

// The quit that starts the installer asks nothing about a page's running download: it cancels
// it and leaves none of its partial files.
void E2eUpdateDownload::quitToInstallCancelsPageDownloads()
{
    UpdateClient client;
    QVERIFY(client.start(kInstaller));
    const auto attachments = client.openPage(client.mainPage, QStringLiteral("/attachments"));
    QVERIFY(attachments);
    QVERIFY(client.service.runCommand({{QStringLiteral("clientId"), attachments->clientId},
                                       {QStringLiteral("action"), QStringLiteral("click")},
                                       {QStringLiteral("selector"), QStringLiteral("#file-large")}}));
    const auto pageFiles = [&] {
        return QDir(client.downloads()).entryList({QStringLiteral("项目资料合集*")}, QDir::Files | QDir::Hidden);
    };
    QVERIFY2(waitUntil([&] { return !pageFiles().isEmpty(); }, 15000), "the page's download did not start");
    QVERIFY(client.answer(kOffer, true, true));
    QVERIFY(client.quitsAndRuns(client.downloads()));
    QCOMPARE(pageFiles(), QStringList());
    QCOMPARE(QDir(client.downloads()).entryList(QDir::Files | QDir::Hidden), QStringList {kInstaller});
}

QTEST_GUILESS_MAIN(E2eUpdateDownload)
#include "tst_e2e_update_download.moc"
