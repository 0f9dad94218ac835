// "updateMode" in an Updater without a main window against the demo service: what a quiet
// (start-up or timer) check and a manual one offer, download and ask to start in each mode,
// and the background download of mode 2 on its own: no dialog, no questions on the way, a
// free name beside an existing file, a redirect to another host that stops it, one download
// however often the timer checks, and nothing left when the client quits during it.
#include "ProgressDialogs.h"
#include "UpdaterFixture.h"

namespace {

const QString kInstaller = QStringLiteral("tarvik-setup-1.9.5.sh");
const QString kRestart = QStringLiteral("升级提醒|新版本 1.9.5 已下载，是否现在重启升级？");
} // namespace

class TestUpdateModes : public UpdaterFixture
{
    Q_OBJECT
private slots:
    void init();
    void modes_data();
    void modes();
    void laterKeepsTheVerifiedInstallerForTheQuit();
    void existingFileGetsTheNextFreeName();
    void redirectOnTheSameHostIsFollowed();
    void redirectToAnotherHostStopsAndTheNextCheckAsks();
    void timerChecksStartOneDownload();
    void quitDuringTheDownloadLeavesNothing();
    void failedBackgroundDownloadIsToldOnce_data();
    void failedBackgroundDownloadIsToldOnce();
    void openQuestionHoldsNoCheckBack_data();
    void openQuestionHoldsNoCheckBack();

private:
    // Installer requests that reached the service since the updater was made.
    int installerRequests()
    {
        int count = 0;
        for (const PageEvent &event : m_service.events(m_eventsBefore))
            if (event.name == QLatin1String("installer:request"))
                ++count;
        return count;
    }
    QString base() const { return m_service.baseUrl().toString(); }
    QString installerUrl(const QString &path = kInstaller) const
    {
        return base() + QStringLiteral("installers/") + path;
    }
    // Starts a quiet background download of the slow installer and waits until data arrives.
    bool startSlowBackgroundDownload();
};

void TestUpdateModes::init()
{
    UpdaterFixture::init();
    QVERIFY(prepareDownloads());
    m_boxes.answer = QStringLiteral("是");
}

void TestUpdateModes::modes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<QStringList>("boxes"); // every box answered 是
    QTest::addColumn<bool>("progressDialog");
    QTest::addColumn<bool>("installs"); // downloaded, verified, copied, and the quit asked for

    const QStringList none;
    const QStringList offered {offer("1.9.5")};
    const QStringList restart {kRestart};
    const char *modeNames[] = {"不检查更新", "仅提醒", "自动下载并更新"};
    for (int mode = 0; mode <= 2; ++mode) {
        const auto row = [&](const char *manifest, bool quiet) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3")
                                                    .arg(QString::fromUtf8(modeNames[mode]), QLatin1String(manifest),
                                                         QLatin1String(quiet ? "quiet" : "manual"))))
                   << mode << QString::fromLatin1(manifest) << quiet;
        };
        row("current", true) << none << false << false;
        row("current", false) << QStringList {kUpToDate} << false << false;
        row("newer", true) << (mode == 0 ? none : mode == 1 ? offered : restart) << (mode == 1) << (mode != 0);
        // Help → 检查版本 asks in every mode.
        row("newer", false) << offered << true << true;
        // A forced update goes ahead in every mode, as it always did.
        row("forced", true) << none << true << true;
        row("forced", false) << none << true << true;
    }
}

// Every manifest also moves the main page and carries the service's switches: those are
// adopted whatever the mode.
void TestUpdateModes::modes()
{
    QFETCH(int, mode);
    QFETCH(QString, manifest);
    QFETCH(bool, quiet);
    QFETCH(QStringList, boxes);
    QFETCH(bool, progressDialog);
    QFETCH(bool, installs);
    appSettings()->updateMode = mode;

    const QUrl moved(base() + QStringLiteral("?from=manifest"));
    QJsonObject members {{QStringLiteral("main-page"), moved.toString()}};
    if (manifest == QLatin1String("current")) {
        members.insert(QStringLiteral("latest-version"), QStringLiteral("1.9.4"));
    } else {
        members.insert(QStringLiteral("latest-version"), QStringLiteral("1.9.5"));
        members.insert(QStringLiteral("update-url"), installerUrl());
        if (manifest == QLatin1String("forced"))
            members.insert(QStringLiteral("updateflag"), QStringLiteral("force"));
    }
    QJsonObject document = platform(members);
    document.insert(QStringLiteral("global"), json(R"({"systemInfo":{"noticeStayTime":12}})"));
    QVERIFY(m_service.setManifest(document));

    ProgressDialogs dialogs;
    QCOMPARE(runCheck(quiet), boxes);
    QCOMPARE(dialogs.shown, progressDialog ? QStringList {QStringLiteral("新版本 1.9.5 下载进度")} : QStringList());
    QCOMPARE(downloadedFiles(), installs ? QStringList {kInstaller} : QStringList());
    QCOMPARE(m_quitRequests, installs ? 1 : 0);
    // Nothing but the verified installer in the private folder, and that only to start it.
    QCOMPARE(privateFiles(), installs ? QStringList {kInstaller} : QStringList());
    QCOMPARE(m_switches.size(), 1);
    QCOMPARE(m_switches.first().noticeStayTime.value_or(0), 12);
    QCOMPARE(m_movedTo, QList<QUrl> {moved});
    for (const BoxRecorder::Box &box : m_boxes.seen)
        if (box.text == kRestart.section(QLatin1Char('|'), 1))
            QCOMPARE(box.buttons, (QStringList {QStringLiteral("是"), QStringLiteral("稍后")}));
}

// "稍后": the client stays, the verified installer waits (it starts as the client quits, which
// the end-to-end test shows), and neither a timer check nor the download runs again for that
// version; a manual check asks about the restart once more.
void TestUpdateModes::laterKeepsTheVerifiedInstallerForTheQuit()
{
    QVERIFY(m_service.setManifest(installerUpdate(installerUrl())));
    m_boxes.answer = QStringLiteral("稍后");
    QCOMPARE(runCheck(true), QStringList {kRestart});
    const BoxRecorder::Box box = m_boxes.seen.first();
    QCOMPARE(box.buttons, (QStringList {QStringLiteral("是"), QStringLiteral("稍后")}));
    QCOMPARE(box.defaultButton, QStringLiteral("是"));
    QCOMPARE(box.parent, m_dialogParent.get());
    QVERIFY(box.fixedSize);
    QCOMPARE(m_quitRequests, 0);
    QCOMPARE(downloadedFiles(), QStringList {kInstaller});
    const QFileInfo waiting(Updater::privateInstallerFolder() + QLatin1Char('/') + kInstaller);
    QVERIFY(waiting.isFile());
    QCOMPARE(waiting.permissions() & (QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());

    QCOMPARE(runCheck(true), QStringList());
    QCOMPARE(manifestRequests(), 2);
    QCOMPARE(downloadedFiles(), QStringList {kInstaller});

    m_boxes.answer = QStringLiteral("是");
    QCOMPARE(runCheck(false), QStringList {kRestart});
    QCOMPARE(m_quitRequests, 1);
    QCOMPARE(downloadedFiles(), QStringList {kInstaller});
}

void TestUpdateModes::existingFileGetsTheNextFreeName()
{
    const QString existing = downloads() + QLatin1Char('/') + kInstaller;
    QVERIFY(writeFile(existing, "an older download\n"));
    QVERIFY(m_service.setManifest(installerUpdate(installerUrl())));
    QCOMPARE(runCheck(true), QStringList {kRestart});
    const QString copy = QStringLiteral("tarvik-setup-1.9.5 (1).sh");
    QCOMPARE(downloadedFiles(), (QStringList {copy, kInstaller}));
    QCOMPARE(readFile(existing), QByteArray("an older download\n"));
    QCOMPARE(QFileInfo(downloads() + QLatin1Char('/') + copy).size(), 256 * 1024);
    QCOMPARE(m_quitRequests, 1);
}

void TestUpdateModes::redirectOnTheSameHostIsFollowed()
{
    QVERIFY(m_service.setManifest(installerUpdate(installerUrl(QStringLiteral("redirect/") + kInstaller))));
    QCOMPARE(runCheck(true), QStringList {kRestart});
    QCOMPARE(downloadedFiles(), QStringList {kInstaller});
    QCOMPARE(m_quitRequests, 1);
}

// Stopped without a word and without a file; the next quiet check asks, as mode 1 does, and
// after a Yes the redirect question comes as in any asked download.
void TestUpdateModes::redirectToAnotherHostStopsAndTheNextCheckAsks()
{
    QVERIFY(m_service.setManifest(installerUpdate(installerUrl(QStringLiteral("elsewhere/") + kInstaller))));
    QCOMPARE(runCheck(true), QStringList());
    QCOMPARE(downloadedFiles(), QStringList());
    QCOMPARE(privateFiles(), QStringList());
    QCOMPARE(m_quitRequests, 0);

    m_boxes.answers.insert(QStringLiteral("重定向"), QStringLiteral("否"));
    const QStringList boxes = runCheck(true);
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.first(), offer("1.9.5"));
    QVERIFY2(boxes.last().startsWith(QStringLiteral("重定向|重定向到 http://localhost:")), qPrintable(boxes.last()));
    QCOMPARE(downloadedFiles(), QStringList());
    QCOMPARE(privateFiles(), QStringList());
    QCOMPARE(m_quitRequests, 0);
}

bool TestUpdateModes::startSlowBackgroundDownload()
{
    if (!m_service.setManifest(installerUpdate(installerUrl(QStringLiteral("slow/") + kInstaller))))
        return false;
    m_updater->checkVersion(true);
    return QTest::qWaitFor([&] { return privateBytes() > 16 * 1024; }, 15000);
}

// While the background download runs, the timer's checks send nothing and start nothing.
void TestUpdateModes::timerChecksStartOneDownload()
{
    ProgressDialogs dialogs;
    QVERIFY(startSlowBackgroundDownload());
    QVERIFY(m_updater->checkState().inProgress);
    for (int i = 0; i < 3; ++i) {
        m_updater->checkVersion(true);
        QTest::qWait(200);
    }
    QCOMPARE(manifestRequests(), 1);
    QCOMPARE(privateFiles().size(), 1);
    QVERIFY(waitForCheckEnd());
    QCOMPARE(m_boxes.titlesAndTexts(), QStringList {kRestart});
    QCOMPARE(dialogs.shown, QStringList());
    QCOMPARE(downloadedFiles(), QStringList {kInstaller});
    QCOMPARE(manifestRequests(), 1);
}

// The window, and its updater with it, goes as the client quits.
void TestUpdateModes::quitDuringTheDownloadLeavesNothing()
{
    QVERIFY(startSlowBackgroundDownload());
    m_updater.reset();
    QCOMPARE(privateFiles(), QStringList());
    QCOMPARE(downloadedFiles(), QStringList());
    QTest::qWait(500);
    QCOMPARE(m_boxes.seen.size(), 0);
}

void TestUpdateModes::failedBackgroundDownloadIsToldOnce_data()
{
    QTest::addColumn<QString>("installer");
    QTest::addColumn<QString>("reason");
    QTest::newRow("signed by another key")
            << QStringLiteral("tarvik-setup-1.9.5-wrong-key.sh") << QStringLiteral("签名不是发布者的");
    QTest::newRow("signature missing") << QStringLiteral("tarvik-setup-1.9.5-unsigned.sh")
                                       << QStringLiteral("签名文件无法下载");
}

// The timer's checks after the failure all run, fetch nothing and show nothing; one balloon
// says what failed. A manual check tries again and tells in its box, and so does the
// background after the manifest moved the installer.
void TestUpdateModes::failedBackgroundDownloadIsToldOnce()
{
    QFETCH(QString, installer);
    QFETCH(QString, reason);
    QStringList balloons;
    connect(m_updater.get(), &Updater::quietUpdateFailed, this,
            [&](const QString &title, const QString &text) { balloons << title + QLatin1Char('|') + text; });
    QVERIFY(m_service.setManifest(installerUpdate(installerUrl(installer))));

    QCOMPARE(runCheck(true), QStringList());
    for (int check = 0; check < 3; ++check)
        QCOMPARE(runCheck(true), QStringList());
    QCOMPARE(manifestRequests(), 4);
    QCOMPARE(installerRequests(), 1);
    QCOMPARE(balloons, QStringList {QStringLiteral("自动更新失败|新版本 1.9.5 未能自动更新：%1。").arg(reason)});
    QCOMPARE(downloadedFiles(), QStringList());
    QCOMPARE(privateFiles(), QStringList());

    const QStringList boxes = runCheck(false);
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.first(), offer("1.9.5"));
    QVERIFY2(boxes.last().startsWith(QStringLiteral("错误|无法验证下载的安装程序 ")), qPrintable(boxes.last()));
    QCOMPARE(installerRequests(), 2);

    // Another address for the same version is fetched once more.
    QVERIFY(m_service.setManifest(installerUpdate(installerUrl(QStringLiteral("redirect/") + installer))));
    QCOMPARE(runCheck(true), QStringList());
    QCOMPARE(runCheck(true), QStringList());
    QCOMPARE(installerRequests(), 3);
    QCOMPARE(balloons.size(), 2);
    QCOMPARE(m_quitRequests, 0);
}

void TestUpdateModes::openQuestionHoldsNoCheckBack_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("question");
    QTest::newRow("仅提醒: the offer") << 1 << offer("1.9.5");
    QTest::newRow("自动下载并更新: the restart") << 2 << kRestart;
}

// While nobody answers the question that an automatic check opened, the timer's checks run
// (the service still steers the client) and open nothing more; a manual check waits for it.
void TestUpdateModes::openQuestionHoldsNoCheckBack()
{
    QFETCH(int, mode);
    QFETCH(QString, question);
    appSettings()->updateMode = mode;
    QVERIFY(m_service.setManifest(installerUpdate(installerUrl())));
    int manifestsWhileOpen = 0;
    m_boxes.answer = mode == 1 ? QStringLiteral("否") : QStringLiteral("稍后");
    m_boxes.whileOpen = [&](QMessageBox *) {
        m_boxes.whileOpen = nullptr;
        for (int check = 0; check < 3; ++check) {
            m_updater->checkVersion(true);
            QVERIFY(waitForCheckEnd());
        }
        m_updater->checkVersion(false);
        QVERIFY(!m_updater->checkState().inProgress);
        manifestsWhileOpen = manifestRequests();
    };

    QCOMPARE(runCheck(true), QStringList {question});
    QCOMPARE(manifestsWhileOpen, 4);
    QCOMPARE(m_boxes.seen.size(), 1);
    QCOMPARE(m_quitRequests, 0);
    QVERIFY(!m_updater->checkState().inProgress);
}

QTEST_MAIN(TestUpdateModes)
#include "tst_update_modes.moc"
