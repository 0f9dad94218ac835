// The version check of an Updater without a main window against the demo service's
// manifest: which boxes each manifest shows, what it stores and signals, and when a check
// may run. The quiet checks ask ("updateMode" 1), as a manual one does; the other modes are in
// tst_update_modes.cpp. What the window does with the signals is in tst_update_window.cpp.
#include "Timers.h"
#include "UpdaterFixture.h"

#include "notify/NoticeCenter.h"
#include "update/CheckTimer.h"

#include <QTcpServer>

class TestVersionCheck : public UpdaterFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_updateMode = 1;
        UpdaterFixture::initTestCase();
    }
    void latestVersion_data();
    void latestVersion();
    void updateQuestionAsksWithYesAsDefault();
    void networkDownAtStart();
    void hangingServerTimesOut();
    void checksWaitWhileTheQuestionIsOpen();
    void noticeStayTime_data();
    void noticeStayTime();
    void cookieClearing_data();
    void cookieClearing();
    void newMainPageIsStoredBeforeTheBox();
    void mainPageLeftAlone_data();
    void mainPageLeftAlone();
    void unchangedManifestCostsNoBody();
    void backOff_data();
    void backOff();
    void stagedOffer_data();
    void stagedOffer();
    void forcedUpdateIgnoresTheStages();
};

void TestVersionCheck::latestVersion_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QJsonObject>("manifest");
    QTest::addColumn<QStringList>("quietBoxes");
    QTest::addColumn<QStringList>("manualBoxes");

    QTest::newRow("1.9.4 is this version") << "" << latest("1.9.4") << QStringList() << QStringList {kUpToDate};
    QTest::newRow("1.9.3 is older") << "" << latest("1.9.3") << QStringList() << QStringList {kUpToDate};
    QTest::newRow("1.9.5") << "" << latest("1.9.5") << QStringList {offer("1.9.5")} << QStringList {offer("1.9.5")};
    QTest::newRow("1.10.0") << "" << latest("1.10.0") << QStringList {offer("1.10.0")} << QStringList {offer("1.10.0")};
    QTest::newRow("1.9") << "" << latest("1.9") << QStringList() << QStringList {kMalformed};
    QTest::newRow("no dot") << "" << latest("2") << QStringList() << QStringList();
    QTest::newRow("empty") << "" << latest("") << QStringList() << QStringList();
    QTest::newRow("number, not text") << "" << platform({{QStringLiteral("latest-version"), 1.95}}) << QStringList()
                                      << QStringList();
    QTest::newRow("only the Windows member")
            << "" << json(R"({"version":{"win":{"latest-version":"1.9.5"}}})") << QStringList() << QStringList();
    QTest::newRow("not JSON") << "not-json" << QJsonObject() << QStringList() << QStringList();
    QTest::newRow("over 1 MiB") << "oversized" << QJsonObject() << QStringList() << QStringList();
    QTest::newRow("1000 KiB") << "large" << QJsonObject() << QStringList {offer("1.9.5")}
                              << QStringList {offer("1.9.5")};
    QTest::newRow("server error") << "server-error" << QJsonObject() << QStringList() << QStringList {kFailurePrefix};
}

void TestVersionCheck::latestVersion()
{
    QFETCH(QString, scenario);
    QFETCH(QJsonObject, manifest);
    QFETCH(QStringList, quietBoxes);
    QFETCH(QStringList, manualBoxes);
    QVERIFY(scenario.isEmpty() ? m_service.setManifest(manifest) : m_service.setManifestScenario(scenario));

    QCOMPARE(runCheck(true), quietBoxes);
    QStringList manual = runCheck(false);
    // A failure box names Qt's reason, then the advice.
    for (QString &box : manual) {
        if (box.startsWith(kFailurePrefix)) {
            QVERIFY2(box.endsWith(kFailureTail), qPrintable(box));
            QVERIFY2(box.size() > kFailurePrefix.size() + kFailureTail.size(), "no reason given");
            box = kFailurePrefix;
        }
    }
    QCOMPARE(manual, manualBoxes);
    QCOMPARE(manifestRequests(), 2);
    QCOMPARE(m_updater->checkState().forcedUpdate, false);
}

void TestVersionCheck::updateQuestionAsksWithYesAsDefault()
{
    QVERIFY(m_service.setManifest(latest("1.9.5")));
    QCOMPARE(runCheck(true), QStringList {offer("1.9.5")});
    const BoxRecorder::Box box = m_boxes.seen.last();
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.buttons, (QStringList {QStringLiteral("是"), QStringLiteral("否")}));
    QCOMPARE(box.defaultButton, QStringLiteral("是"));
    QVERIFY(box.fixedSize);
    QCOMPARE(box.parent, m_dialogParent.get());
}

void TestVersionCheck::networkDownAtStart()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("TARVIK_SERVICE_URL", QStringLiteral("http://127.0.0.1:%1/").arg(port).toUtf8());
    const QStringList quiet = runCheck(true);
    const QStringList manual = runCheck(false);
    qputenv("TARVIK_SERVICE_URL", m_service.baseUrl().toEncoded());

    QCOMPARE(quiet, QStringList());
    QCOMPARE(manual.size(), 1);
    QVERIFY2(manual.first().startsWith(kFailurePrefix) && manual.first().endsWith(kFailureTail),
             qPrintable(manual.first()));
    QVERIFY2(manual.first().contains(QLatin1String("refused")), qPrintable(manual.first()));
    QCOMPARE(m_boxes.seen.last().icon, QMessageBox::Warning);
    // The service is back: the next manual check runs at once.
    QCOMPARE(runCheck(false), QStringList {kUpToDate});
}

// The service takes the request and never answers; the check gives up when its 20 s deadline
// is due (delivered here at once instead of sat out). The request has two: 20 s without data
// and 20 s in all.
void TestVersionCheck::hangingServerTimesOut()
{
    QVERIFY(m_service.setManifestScenario(QStringLiteral("hang")));
    m_updater->checkVersion(false);
    QVERIFY(QTest::qWaitFor([&] { return manifestRequests() == 1; }, 10000));
    const QList<RunningTimer> deadlines = singleShotQTimersBelow(m_updater.get(), 20000);
    QCOMPARE(deadlines.size(), 2);
    qInfo("the deadline is due in %d ms", deadlines.first().remainingMs());
    QVERIFY(m_updater->checkState().inProgress);
    QCOMPARE(m_boxes.seen.size(), 0);

    deadlines.first().fireNow();
    QVERIFY(waitForCheckEnd());
    const QStringList boxes = m_boxes.titlesAndTexts();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith(kFailurePrefix + QStringLiteral("连接超时")), qPrintable(boxes.first()));
    QVERIFY(m_service.setManifestScenario(QStringLiteral("current")));
    QCOMPARE(runCheck(false), QStringList {kUpToDate});
}

// While the question is open, neither the "检查版本" entries (a manual check) nor the check
// timer (a quiet one) sends a request. One sent then would reach the service before the
// next check's, and its answer would bring a question of its own.
void TestVersionCheck::checksWaitWhileTheQuestionIsOpen()
{
    QVERIFY(m_service.setManifest(latest("1.9.5")));
    bool blocked = false;
    m_boxes.whileOpen = [&](QMessageBox *) {
        m_updater->checkVersion(false);
        m_updater->checkVersion(true);
        blocked = m_updater->checkState().inProgress;
    };
    QCOMPARE(runCheck(false), QStringList {offer("1.9.5")});
    QVERIFY(blocked);
    QCOMPARE(manifestRequests(), 1);
    // Answered "否": the check is over, and the next one runs.
    m_boxes.whileOpen = nullptr;
    QCOMPARE(runCheck(false), QStringList {offer("1.9.5")});
    QCOMPARE(manifestRequests(), 2);
    QCOMPARE(m_boxes.seen.size(), 2);
}

void TestVersionCheck::noticeStayTime_data()
{
    QTest::addColumn<QJsonObject>("manifest");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("switches");
    QTest::newRow("12") << json(R"({"global":{"systemInfo":{"noticeStayTime":12}}})") << 12 << 2;
    QTest::newRow("1") << json(R"({"global":{"systemInfo":{"noticeStayTime":1}}})") << 1 << 2;
    QTest::newRow("0") << json(R"({"global":{"systemInfo":{"noticeStayTime":0}}})") << 3 << 2;
    QTest::newRow("negative") << json(R"({"global":{"systemInfo":{"noticeStayTime":-4}}})") << 3 << 2;
    QTest::newRow("absent") << json(R"({"global":{"systemInfo":{"checkUpdateInterval":86400}}})") << 3 << 2;
    QTest::newRow("as text") << json(R"({"global":{"systemInfo":{"noticeStayTime":"12"}}})") << 3 << 2;
    QTest::newRow("no systemInfo keeps it") << json(R"({"global":{"forceNotice":{"status":0}}})") << 7 << 2;
    QTest::newRow("no global keeps it") << latest("1.9.4") << 7 << 1;
}

// The service's switches come out as one signal; a notice center fed from it, as the window
// feeds its own, keeps the stay time.
void TestVersionCheck::noticeStayTime()
{
    QFETCH(QJsonObject, manifest);
    QFETCH(int, seconds);
    QFETCH(int, switches);
    NoticeCenter notices(nullptr, nullptr, nullptr);
    connect(m_updater.get(), &Updater::serviceSwitchesRead, &notices, [&notices](const VersionManifest &read) {
        if (read.noticeStayTime)
            notices.setNoticeStayTime(*read.noticeStayTime);
    });
    QVERIFY(m_service.setManifest(json(R"({"global":{"systemInfo":{"noticeStayTime":7}}})")));
    runCheck(true);
    QCOMPARE(notices.noticeStayTime(), 7);
    QVERIFY(m_service.setManifest(manifest));
    runCheck(true);
    QCOMPARE(notices.noticeStayTime(), seconds);
    QCOMPARE(m_switches.size(), switches);
}

void TestVersionCheck::cookieClearing_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QJsonValue>("clear");
    QTest::addColumn<QString>("ver");
    QTest::addColumn<bool>("clears");

    QTest::newRow("2 -> 3") << "2" << QJsonValue("true") << "3" << true;
    QTest::newRow("2 -> 2") << "2" << QJsonValue("true") << "2" << false;
    QTest::newRow("1.2 -> 1.3") << "1.2" << QJsonValue("true") << "1.3" << true;
    QTest::newRow("1.2 -> 1.2.9") << "1.2" << QJsonValue("true") << "1.2.9" << false;
    QTest::newRow("nothing -> 2.1") << "" << QJsonValue("true") << "2.1" << true;
    QTest::newRow("JSON true does not clear") << "2" << QJsonValue(true) << "3" << false;
    QTest::newRow("TRUE does not clear") << "2" << QJsonValue("TRUE") << "3" << false;
}

// A due clearing stores the clearing version, then asks for the cookies to be cleared (the
// window clears them in the view and opens the main page again).
void TestVersionCheck::cookieClearing()
{
    QFETCH(QString, stored);
    QFETCH(QJsonValue, clear);
    QFETCH(QString, ver);
    QFETCH(bool, clears);

    if (!stored.isEmpty()) {
        closeUpdater();
        QSettings store(storePath(), QSettings::IniFormat);
        store.setValue(QStringLiteral("OtherSettings/clearCacheVersion"), stored);
        store.sync();
        openUpdater();
        QCOMPARE(appSettings()->clearCacheVersion, stored);
    }
    QString storedWhenSignalled;
    QObject scope;
    connect(m_updater.get(), &Updater::cookieClearingRequested, &scope,
            [&] { storedWhenSignalled = m_writer.saved.join(QLatin1Char(';')); });

    QJsonObject manifest {{QStringLiteral("version"),
                           QJsonObject {{QStringLiteral("cache"), QJsonObject {{QStringLiteral("clear"), clear},
                                                                               {QStringLiteral("ver"), ver}}}}}};
    QVERIFY(m_service.setManifest(manifest));
    QCOMPARE(runCheck(true), QStringList());
    QCOMPARE(m_movedTo, QList<QUrl>());
    if (clears) {
        QCOMPARE(m_cookieClearings, 1);
        QCOMPARE(appSettings()->clearCacheVersion, ver);
        QCOMPARE(m_writer.saved, QStringList {QStringLiteral("OtherSettings/clearCacheVersion=") + ver});
        QCOMPARE(storedWhenSignalled, QStringLiteral("OtherSettings/clearCacheVersion=") + ver);
    } else {
        QCOMPARE(m_cookieClearings, 0);
        QCOMPARE(appSettings()->clearCacheVersion, stored);
        QCOMPARE(m_writer.saved, QStringList());
    }
}

// The moved main page is in the record and stored before the box, and signalled once.
void TestVersionCheck::newMainPageIsStoredBeforeTheBox()
{
    const QUrl moved(m_service.baseUrl().toString() + QStringLiteral("?from=manifest"));
    QVERIFY(m_service.setManifest(platform({{QStringLiteral("main-page"), moved.toString()},
                                            {QStringLiteral("latest-version"), QStringLiteral("1.9")}})));
    QString mainPageWhenAsked;
    QStringList savedWhenAsked;
    QList<QUrl> signalledWhenAsked;
    m_boxes.whileOpen = [&](QMessageBox *) {
        mainPageWhenAsked = appSettings()->defaultMainPage;
        savedWhenAsked = m_writer.saved;
        signalledWhenAsked = m_movedTo;
    };
    QCOMPARE(runCheck(false), QStringList {kMalformed});
    const QString savedMove = QStringLiteral("OtherSettings/defaultMainPage=") + moved.toString();
    QCOMPARE(mainPageWhenAsked, moved.toString());
    QCOMPARE(savedWhenAsked, QStringList {savedMove});
    QCOMPARE(signalledWhenAsked, QList<QUrl> {moved});
    QCOMPARE(m_movedTo, QList<QUrl> {moved});

    // Also without an offer or a box: a quiet check of a manifest naming the first address.
    QVERIFY(m_service.setManifest(platform({{QStringLiteral("main-page"), m_service.baseUrl().toString()}})));
    QCOMPARE(runCheck(true), QStringList());
    QCOMPARE(m_movedTo, (QList<QUrl> {moved, m_service.baseUrl()}));
    QCOMPARE(m_writer.saved, (QStringList {savedMove, QStringLiteral("OtherSettings/defaultMainPage=")
                                                              + m_service.baseUrl().toString()}));
    QCOMPARE(appSettings()->defaultMainPage, m_service.baseUrl().toString());
}

void TestVersionCheck::mainPageLeftAlone_data()
{
    QTest::addColumn<QJsonValue>("mainPage");
    QTest::newRow("equal") << QJsonValue(QJsonValue::Undefined); // filled in with the stored one
    QTest::newRow("empty") << QJsonValue("");
    QTest::newRow("absent") << QJsonValue(QJsonValue::Null);
    QTest::newRow("not text") << QJsonValue(42);
    QTest::newRow("script address") << QJsonValue("javascript:alert(1)");
    QTest::newRow("local file") << QJsonValue("file:///etc/passwd");
    // Beyond the service's origins the page bridge would hand out the saved logins.
    QTest::newRow("another host") << QJsonValue("http://localhost:9/");
    QTest::newRow("another port") << QJsonValue("http://127.0.0.1:9/");
    QTest::newRow("https on another host") << QJsonValue("https://attacker.example/");
}

// Nothing is stored, and the window is not asked to load anything.
void TestVersionCheck::mainPageLeftAlone()
{
    QFETCH(QJsonValue, mainPage);
    const QString before = appSettings()->defaultMainPage;
    QCOMPARE(before, m_service.baseUrl().toString());
    QJsonObject members {{QStringLiteral("latest-version"), QStringLiteral("1.9.4")}};
    if (mainPage.isUndefined())
        members.insert(QStringLiteral("main-page"), before);
    else if (!mainPage.isNull())
        members.insert(QStringLiteral("main-page"), mainPage);
    QVERIFY(m_service.setManifest(platform(members)));
    QCOMPARE(runCheck(false), QStringList {kUpToDate});
    QCOMPARE(appSettings()->defaultMainPage, before);
    QCOMPARE(m_writer.saved, QStringList());
    QCOMPARE(m_movedTo, QList<QUrl>());
}

QTEST_MAIN(TestVersionCheck)
#include "tst_version_check.moc"

// The second check asks with the first answer's ETag (and Last-Modified); the service answers
// 304 without a body, and the kept manifest does what the same body would: the switches, the
// offer. A new start asks the same way; a changed manifest comes whole again.
void TestVersionCheck::unchangedManifestCostsNoBody()
{
    const QJsonObject manifest = json(R"({"global":{"systemInfo":{"noticeStayTime":12,"checkUpdateInterval":3600}},
        "version":{"linux":{"latest-version":"1.9.5"}}})");
    QVERIFY(m_service.setManifest(manifest));
    QCOMPARE(runCheck(true), QStringList {offer("1.9.5")});
    QCOMPARE(runCheck(true), QStringList {offer("1.9.5")});
    const int since = m_eventsBefore;
    openUpdater();
    m_eventsBefore = since;
    QCOMPARE(runCheck(false), QStringList {offer("1.9.5")});
    QVERIFY(m_service.setManifest(latest("1.9.4")));
    QCOMPARE(runCheck(false), QStringList {kUpToDate});

    const QList<PageEvent> events = requestEvents();
    QCOMPARE(events.size(), 4);
    QCOMPARE(events.at(0).args.at(1).toInt(), 200);
    QCOMPARE(events.at(0).args.at(2).toObject(), QJsonObject());
    const QString etag = events.at(1).args.at(2).toObject().value(QStringLiteral("If-None-Match")).toString();
    QVERIFY2(etag.startsWith(QLatin1Char('"')), qPrintable(etag));
    QVERIFY(!events.at(1).args.at(2).toObject().value(QStringLiteral("If-Modified-Since")).toString().isEmpty());
    QCOMPARE(events.at(1).args.at(1).toInt(), 304);
    QCOMPARE(events.at(2).args.at(1).toInt(), 304);
    QCOMPARE(events.at(2).args.at(2).toObject().value(QStringLiteral("If-None-Match")).toString(), etag);
    QCOMPARE(events.at(3).args.at(1).toInt(), 200);

    // The 304 of the restarted updater brought the switches of the kept manifest.
    QCOMPARE(m_switches.size(), 1);
    QCOMPARE(m_switches.first().noticeStayTime, std::optional<int>(12));
    QCOMPARE(m_switches.first().checkUpdateInterval, std::optional<int>(3600));
    QCOMPARE(m_updater->checkTimer()->schedule().intervalSeconds(), 3600);
    QCOMPARE(m_writer.savedManifests.size(), 3); // the new body and its two validators
    QVERIFY(m_writer.savedManifests.first().contains(QLatin1String("1.9.4")));
}

void TestVersionCheck::backOff_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<qint64>("minWaitMs");
    QTest::addColumn<qint64>("maxWaitMs");
    // 429 with "Retry-After: 120"; 503 with a date two minutes ahead (whole seconds); no
    // service at all: the first back-off, 30 s to 60 s.
    QTest::newRow("429, seconds") << "busy" << qint64(119000) << qint64(120000);
    QTest::newRow("503, date") << "unavailable" << qint64(117000) << qint64(121000);
    QTest::newRow("connection refused") << "" << qint64(29000) << qint64(60000);
}

// A quiet check that is refused says nothing and waits at least what the service asked for; a
// manual check still runs at once and says why it failed; an answer ends the back-off.
void TestVersionCheck::backOff()
{
    QFETCH(QString, scenario);
    QFETCH(qint64, minWaitMs);
    QFETCH(qint64, maxWaitMs);
    QTcpServer closed;
    if (scenario.isEmpty()) {
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        qputenv("TARVIK_SERVICE_URL", QStringLiteral("http://127.0.0.1:%1/").arg(port).toUtf8());
    } else {
        QVERIFY(m_service.setManifestScenario(scenario));
    }
    const CheckSchedule &schedule = m_updater->checkTimer()->schedule();

    QCOMPARE(runCheck(true), QStringList());
    QVERIFY(schedule.isBackingOff());
    QVERIFY2(schedule.msUntilDue() >= minWaitMs - 2000 && schedule.msUntilDue() <= maxWaitMs,
             qPrintable(QString::number(schedule.msUntilDue())));
    const qint64 dueAt = schedule.dueAt();

    const QStringList manual = runCheck(false);
    QCOMPARE(manual.size(), 1);
    QVERIFY2(manual.first().startsWith(kFailurePrefix), qPrintable(manual.first()));
    QCOMPARE(schedule.refusals(), 2);
    QVERIFY(schedule.dueAt() >= dueAt - 2000);

    qputenv("TARVIK_SERVICE_URL", m_service.baseUrl().toEncoded());
    QVERIFY(m_service.setManifestScenario(QStringLiteral("current")));
    QCOMPARE(runCheck(false), QStringList {kUpToDate});
    QVERIFY(!schedule.isBackingOff());
    QVERIFY(schedule.msUntilDue() > 86400 * 900 - 5000);
    QCOMPARE(manifestRequests(), scenario.isEmpty() ? 1 : 3);
}

void TestVersionCheck::stagedOffer_data()
{
    QTest::addColumn<QString>("storedNumber"); // as the settings file holds it; empty: none
    QTest::addColumn<QJsonValue>("rollout");
    QTest::addColumn<bool>("quietOffer");

    QTest::newRow("0.1 in a quarter") << "0.1" << QJsonValue(0.25) << true;
    QTest::newRow("0.3 not in a quarter") << "0.3" << QJsonValue(0.25) << false;
    QTest::newRow("0.25 is not below 0.25") << "0.25" << QJsonValue(0.25) << false;
    QTest::newRow("0.9 with everyone") << "0.9" << QJsonValue(1) << true;
    QTest::newRow("0.9, rollout absent") << "0.9" << QJsonValue(QJsonValue::Undefined) << true;
    QTest::newRow("0.9, rollout as text") << "0.9" << QJsonValue("0.25") << true;
    QTest::newRow("0.0, rollout 0") << "0" << QJsonValue(0) << false;
    QTest::newRow("unreadable number, rollout 0") << "x" << QJsonValue(0) << false;
}

// Quiet checks offer a staged update only to the installations whose number is below the
// rollout; a manual check offers it to all. The number is the installation's own and is never
// sent.
void TestVersionCheck::stagedOffer()
{
    QFETCH(QString, storedNumber);
    QFETCH(QJsonValue, rollout);
    QFETCH(bool, quietOffer);
    {
        QSettings store(storePath(), QSettings::IniFormat);
        store.setValue(QStringLiteral("SoftwareUpdateSettings/rolloutNumber"), storedNumber);
    }
    openUpdater();
    QJsonObject members {{QStringLiteral("latest-version"), QStringLiteral("1.9.5")}};
    if (!rollout.isUndefined())
        members.insert(QStringLiteral("rollout"), rollout);
    QVERIFY(m_service.setManifest(platform(members)));

    QCOMPARE(runCheck(true), quietOffer ? QStringList {offer("1.9.5")} : QStringList());
    QCOMPARE(runCheck(false), QStringList {offer("1.9.5")});
    for (const PageEvent &event : requestEvents())
        QCOMPARE(event.args.at(0).toString(), QStringLiteral("v=1.9.4&t=linux"));
    // A number that does not read is made anew, once, and kept.
    const bool madeAnew = storedNumber == QLatin1String("x");
    QCOMPARE(m_writer.saved.size(), madeAnew ? 1 : 0);
    if (madeAnew) {
        QVERIFY(m_writer.saved.first().startsWith(QLatin1String("SoftwareUpdateSettings/rolloutNumber=")));
        QVERIFY(m_settings->rolloutNumber >= 0 && m_settings->rolloutNumber < 1);
    }
}

// With its installer ready, a forced update reaches every installation, also outside the share.
void TestVersionCheck::forcedUpdateIgnoresTheStages()
{
    m_settings->rolloutNumber = 0.9;
    QVERIFY(prepareDownloads());
    QJsonObject manifest = installerUpdate(
            m_service.baseUrl().toString() + QStringLiteral("installers/tarvik-setup-1.9.5.sh"), true);
    QJsonObject version = manifest.value(QStringLiteral("version")).toObject();
    QJsonObject linux = version.value(QStringLiteral("linux")).toObject();
    linux.insert(QStringLiteral("rollout"), 0.25);
    version.insert(QStringLiteral("linux"), linux);
    manifest.insert(QStringLiteral("version"), version);
    QVERIFY(m_service.setManifest(manifest));
    QCOMPARE(runCheck(true), QStringList());
    QCOMPARE(m_quitRequests, 1);
}
