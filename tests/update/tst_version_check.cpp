// The version check of a real main window against the demo service's manifest: what each
// manifest changes, which boxes it shows, and when a check may run.
#include "UpdateFixture.h"

#include "notify/NoticeCenter.h"

#include <QElapsedTimer>
#include <QTcpServer>

class TestVersionCheck : public UpdateFixture
{
    Q_OBJECT
private slots:
    void latestVersion_data();
    void latestVersion();
    void updateQuestionAsksWithYesAsDefault();
    void networkDownAtStart();
    void hangingServerTimesOut();
    void checksWaitWhileTheQuestionIsOpen();
    void noticeStayTime_data();
    void noticeStayTime();
    void checkInterval();
    void cookieClearing_data();
    void cookieClearing();
    void cookiesClearOnceForANewVersion();
    void newMainPageIsStoredAndLoadedFirst();
    void mainPageLeftAlone_data();
    void mainPageLeftAlone();
    void updateLogPage();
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
    QCOMPARE(m_window->versionCheckState().forcedUpdate, false);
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
    QCOMPARE(box.parent, static_cast<QWidget *>(m_window));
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

void TestVersionCheck::hangingServerTimesOut()
{
    QVERIFY(m_service.setManifestScenario(QStringLiteral("hang")));
    QElapsedTimer clock;
    clock.start();
    const QStringList boxes = runCheck(false);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith(kFailurePrefix + QStringLiteral("连接超时")), qPrintable(boxes.first()));
    qInfo("the check gave up after %lld ms", clock.elapsed());
    QVERIFY(m_service.setManifestScenario(QStringLiteral("current")));
    QCOMPARE(runCheck(false), QStringList {kUpToDate});
}

void TestVersionCheck::checksWaitWhileTheQuestionIsOpen()
{
    QVERIFY(m_service.setManifest(latest("1.9.5")));
    bool blocked = false;
    m_boxes.whileOpen = [&](QMessageBox *) {
        m_window->handleCheckVersion();
        m_window->checkVersion(true);
        blocked = m_window->versionCheckState().inProgress;
        QTest::qWait(1500); // time for a second request to reach the service, were one sent
    };
    QCOMPARE(runCheck(false), QStringList {offer("1.9.5")});
    QVERIFY(blocked);
    QCOMPARE(manifestRequests(), 1);
    // Answered "否": the check is over, and the next one runs.
    m_boxes.whileOpen = nullptr;
    QCOMPARE(runCheck(false), QStringList {offer("1.9.5")});
    QCOMPARE(manifestRequests(), 2);
}

void TestVersionCheck::noticeStayTime_data()
{
    QTest::addColumn<QJsonObject>("manifest");
    QTest::addColumn<int>("seconds");
    QTest::newRow("12") << json(R"({"global":{"systemInfo":{"noticeStayTime":12}}})") << 12;
    QTest::newRow("1") << json(R"({"global":{"systemInfo":{"noticeStayTime":1}}})") << 1;
    QTest::newRow("0") << json(R"({"global":{"systemInfo":{"noticeStayTime":0}}})") << 3;
    QTest::newRow("negative") << json(R"({"global":{"systemInfo":{"noticeStayTime":-4}}})") << 3;
    QTest::newRow("absent") << json(R"({"global":{"systemInfo":{"checkUpdateInterval":86400}}})") << 3;
    QTest::newRow("as text") << json(R"({"global":{"systemInfo":{"noticeStayTime":"12"}}})") << 3;
    QTest::newRow("no systemInfo keeps it") << json(R"({"global":{"forceNotice":{"status":0}}})") << 7;
    QTest::newRow("no global keeps it") << latest("1.9.4") << 7;
}

void TestVersionCheck::noticeStayTime()
{
    QFETCH(QJsonObject, manifest);
    QFETCH(int, seconds);
    QVERIFY(m_service.setManifest(json(R"({"global":{"systemInfo":{"noticeStayTime":7}}})")));
    runCheck(true);
    QCOMPARE(m_window->noticeCenter()->noticeStayTime(), 7);
    QVERIFY(m_service.setManifest(manifest));
    runCheck(true);
    QCOMPARE(m_window->noticeCenter()->noticeStayTime(), seconds);
}

// 59 is ignored, 60 restarts the timer, the same value again leaves it running: the next
// timer check comes 60 s after the restart, not 60 s after the second manifest.
void TestVersionCheck::checkInterval()
{
    QCOMPARE(m_browser->checkInterval(), 86400);
    QVERIFY(m_service.setManifest(json(R"({"global":{"systemInfo":{"checkUpdateInterval":59}}})")));
    runCheck(true);
    QCOMPARE(m_browser->checkInterval(), 86400);

    QVERIFY(m_service.setManifest(json(R"({"global":{"systemInfo":{"checkUpdateInterval":60}}})")));
    runCheck(true);
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    QCOMPARE(m_browser->checkInterval(), 60);
    QVERIFY(m_browser->isCheckTimerRunning());

    for (int refused : {0, -60}) {
        m_browser->setCheckInterval(refused);
        QCOMPARE(m_browser->checkInterval(), 60);
        QVERIFY(m_browser->isCheckTimerRunning());
    }

    QTest::qWait(25000);
    runCheck(false);
    const int requestsBefore = manifestRequests();
    QVERIFY(waitUntil([&] { return manifestRequests() > requestsBefore; }, 70000, 500));
    const qint64 seconds = sinceRestart.elapsed() / 1000;
    qInfo("the timer check came %lld s after the restart", seconds);
    QVERIFY2(seconds >= 55 && seconds < 75, qPrintable(QString::number(seconds)));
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

void TestVersionCheck::cookieClearing()
{
    QFETCH(QString, stored);
    QFETCH(QJsonValue, clear);
    QFETCH(QString, ver);
    QFETCH(bool, clears);

    if (!stored.isEmpty()) {
        closeClient();
        QSettings store(m_home.filePath(QStringLiteral("config/BREVANTA/Tarvik.conf")), QSettings::IniFormat);
        store.setValue(QStringLiteral("OtherSettings/clearCacheVersion"), stored);
        store.sync();
        openClient();
        QCOMPARE(appSettings()->clearCacheVersion, stored);
    }
    WebView *view = m_window->currentView();
    QCOMPARE(evaluate(view, QStringLiteral("document.cookie = 'probe=1; max-age=3600'; document.cookie")).toString(),
             QStringLiteral("probe=1"));

    QJsonObject manifest {{QStringLiteral("version"),
                           QJsonObject {{QStringLiteral("cache"), QJsonObject {{QStringLiteral("clear"), clear},
                                                                               {QStringLiteral("ver"), ver}}}}}};
    QVERIFY(m_service.setManifest(manifest));
    const int since = m_service.events().last().id;
    QCOMPARE(runCheck(true), QStringList());
    if (clears) {
        QVERIFY2(waitForMainPage(since), "the main page was not opened again");
        QTRY_COMPARE(evaluate(view, QStringLiteral("document.cookie")).toString(), QString());
        QCOMPARE(appSettings()->clearCacheVersion, ver);
        QCOMPARE(storedValue(QStringLiteral("clearCacheVersion")), ver);
    } else {
        QTest::qWait(1500);
        QCOMPARE(evaluate(view, QStringLiteral("document.cookie")).toString(), QStringLiteral("probe=1"));
        QCOMPARE(appSettings()->clearCacheVersion, stored);
        QCOMPARE(pageEventsSince(), 0);
    }
}

void TestVersionCheck::cookiesClearOnceForANewVersion()
{
    QVERIFY(m_service.setManifest(json(R"({"version":{"cache":{"clear":"true","ver":"2.1"}}})")));
    WebView *view = m_window->currentView();
    const QString setProbe = QStringLiteral("document.cookie = 'probe=1; max-age=3600'; document.cookie");
    QCOMPARE(evaluate(view, setProbe).toString(), QStringLiteral("probe=1"));
    runCheck(true);
    QTRY_COMPARE(evaluate(m_window->currentView(), QStringLiteral("document.cookie")).toString(), QString());
    QCOMPARE(storedValue(QStringLiteral("clearCacheVersion")), QStringLiteral("2.1"));

    QTest::qWait(1000); // the main page opened again
    QCOMPARE(evaluate(m_window->currentView(), setProbe).toString(), QStringLiteral("probe=1"));
    runCheck(false);
    QTest::qWait(1000);
    QCOMPARE(evaluate(m_window->currentView(), QStringLiteral("document.cookie")).toString(),
             QStringLiteral("probe=1"));

    // After a restart the stored clearing version still holds.
    closeClient();
    openClient();
    QCOMPARE(appSettings()->clearCacheVersion, QStringLiteral("2.1"));
    runCheck(true);
    QTest::qWait(1000);
    QCOMPARE(evaluate(m_window->currentView(), QStringLiteral("document.cookie")).toString(),
             QStringLiteral("probe=1"));
    QCOMPARE(pageEventsSince(), 0);
}

// The page moves to another page of the service; the page bridge follows it.
void TestVersionCheck::newMainPageIsStoredAndLoadedFirst()
{
    const QUrl moved(m_service.baseUrl().toString() + QStringLiteral("?from=manifest"));
    QVERIFY(m_service.setManifest(platform({{QStringLiteral("main-page"), moved.toString()},
                                            {QStringLiteral("latest-version"), QStringLiteral("1.9")}})));
    QString mainPageWhenAsked;
    m_boxes.whileOpen = [&](QMessageBox *) { mainPageWhenAsked = appSettings()->defaultMainPage; };
    const int since = m_service.events().last().id;
    QCOMPARE(runCheck(false), QStringList {kMalformed});
    QCOMPARE(mainPageWhenAsked, moved.toString());
    QCOMPARE(storedValue(QStringLiteral("defaultMainPage")), moved.toString());
    const std::optional<PageEvent> page = waitForMainPage(since);
    QVERIFY2(page, "the new main page did not connect to the client");
    QCOMPARE(m_window->currentView()->browserGetUrl(), moved.toString());

    // Also without an offer or a box: a quiet check of a manifest naming the first address.
    const int again = m_service.events().last().id;
    QVERIFY(m_service.setManifest(platform({{QStringLiteral("main-page"), m_service.baseUrl().toString()}})));
    QCOMPARE(runCheck(true), QStringList());
    QVERIFY(waitForMainPage(again));
    QCOMPARE(storedValue(QStringLiteral("defaultMainPage")), m_service.baseUrl().toString());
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

void TestVersionCheck::mainPageLeftAlone()
{
    QFETCH(QJsonValue, mainPage);
    const QString before = appSettings()->defaultMainPage;
    QJsonObject members {{QStringLiteral("latest-version"), QStringLiteral("1.9.4")}};
    if (mainPage.isUndefined())
        members.insert(QStringLiteral("main-page"), before);
    else if (!mainPage.isNull())
        members.insert(QStringLiteral("main-page"), mainPage);
    QVERIFY(m_service.setManifest(platform(members)));
    QCOMPARE(runCheck(false), QStringList {kUpToDate});
    QTest::qWait(1500);
    QCOMPARE(appSettings()->defaultMainPage, before);
    QCOMPARE(storedValue(QStringLiteral("defaultMainPage")), QString());
    QCOMPARE(pageEventsSince(), 0);
    QCOMPARE(m_window->currentView()->browserGetUrl(), before);
}

void TestVersionCheck::updateLogPage()
{
    m_window->handleViewUpdateLog();
    const auto page
            = m_service.waitForEvent(QStringLiteral("bridge:connected"), 30000, onPage(QStringLiteral("/updates_new")));
    QVERIFY(page);
    QCOMPARE(m_window->currentView()->browserGetUrl(), m_service.url(QStringLiteral("updates_new")).toString());
}

QCEFVIEW_TEST_MAIN(TestVersionCheck)
#include "tst_version_check.moc"
