// What a real main window does with its updater, against the demo service: the "检查版本"
// entries of its menus, boxes parented to it, the service's switches reaching its notice
// center and the check schedule, cookies cleared in its view, a moved main page loaded in it,
// and the update log. How the updater itself reads the manifest is tested without a window
// (tst_version_check.cpp, tst_installer_download.cpp).
#include "UpdateWindowFixture.h"

#include "notify/NoticeCenter.h"
#include "update/CheckTimer.h"
#include "update/Updater.h"

#include <QMenuBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>

namespace {

QAction *actionNamed(const QList<QAction *> &actions, const QString &text)
{
    for (QAction *action : actions)
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

class TestUpdateWindow : public WindowFixture
{
    Q_OBJECT
private slots:
    void checkVersionEntries();
    void serviceSwitchesReachTheWindow();
    void checkSchedule();
    void storedManifestAppliesAtTheNextStart();
    void cookiesClearOnceForANewVersion();
    void newMainPageIsStoredAndLoadedFirst();
    void updateLogPage();

private:
    int lastEventId()
    {
        const QList<PageEvent> events = m_service.events();
        return events.isEmpty() ? 0 : events.last().id;
    }
    int pageEventsAfter(int since)
    {
        int count = 0;
        for (const PageEvent &event : m_service.events(since))
            if (event.name != QLatin1String("manifest:request"))
                ++count;
        return count;
    }
    QStringList runCheckFrom(QAction *entry)
    {
        const int before = m_boxes.seen.size();
        entry->trigger();
        if (!waitUntil([&] { return !m_window->session()->updater()->checkState().inProgress; }, 40000))
            qWarning("the check did not end");
        return m_boxes.titlesAndTexts().mid(before);
    }
};

// "检查版本" in the help menu and in the tray menu: a manual check whose boxes belong to the
// window.
void TestUpdateWindow::checkVersionEntries()
{
    QAction *inHelp = nullptr;
    for (QAction *menu : m_window->menuBar()->actions())
        if (menu->menu() && (inHelp = actionNamed(menu->menu()->actions(), QStringLiteral("检查版本"))))
            break;
    QVERIFY(inHelp);
    // The tray comes after the first page.
    QVERIFY(waitUntil([&] { return m_window->tray()->icon() && m_window->tray()->icon()->contextMenu(); }, 10000));
    QAction *inTray = actionNamed(m_window->tray()->icon()->contextMenu()->actions(), QStringLiteral("检查版本"));
    QVERIFY(inTray);

    QCOMPARE(runCheckFrom(inHelp), QStringList {kUpToDate});
    QCOMPARE(m_boxes.seen.last().icon, QMessageBox::Information);
    QCOMPARE(m_boxes.seen.last().parent, static_cast<QWidget *>(m_window));

    QVERIFY(m_service.setManifest(latest("1.9.5")));
    QCOMPARE(runCheckFrom(inTray), QStringList {offer("1.9.5")});
    const BoxRecorder::Box box = m_boxes.seen.last();
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.defaultButton, QStringLiteral("是"));
    QCOMPARE(box.parent, static_cast<QWidget *>(m_window));
    QCOMPARE(manifestRequests(), 2);
}

// The manifest's switches go to the window's notice center and to Browser's check timer.
void TestUpdateWindow::serviceSwitchesReachTheWindow()
{
    QCOMPARE(m_window->session()->noticeCenter()->noticeStayTime(), 3);
    QVERIFY(m_service.setManifest(
            json(R"({"global":{"systemInfo":{"noticeStayTime":12,"checkUpdateInterval":120}}})")));
    QCOMPARE(runCheck(true), QStringList());
    QCOMPARE(m_window->session()->noticeCenter()->noticeStayTime(), 12);
    QCOMPARE(m_window->session()->updater()->checkTimer()->schedule().intervalSeconds(), 120);
}

// The quiet checks run on the updater's schedule once start-up starts it: with nothing stored
// the first comes at once; each check plans the next an interval (±10 %) after it, 59 being
// ignored and 60 taken; the event-loop timer never sleeps longer than the wake watch.
void TestUpdateWindow::checkSchedule()
{
    CheckTimer *timer = m_window->session()->updater()->checkTimer();
    const CheckSchedule &schedule = timer->schedule();
    QVERIFY(!timer->isRunning());
    QCOMPARE(manifestRequests(), 0);

    QVERIFY(m_service.setManifest(json(R"({"global":{"systemInfo":{"checkUpdateInterval":59}}})")));
    m_window->session()->updater()->startCheckSchedule();
    QVERIFY(waitUntil([&] { return manifestRequests() == 1; }, 10000));
    QVERIFY(waitUntil([&] { return !m_window->session()->updater()->checkState().inProgress; }, 10000));
    QCOMPARE(schedule.intervalSeconds(), 86400);
    QVERIFY2(schedule.msUntilDue() >= 86400 * 900 - 5000 && schedule.msUntilDue() <= 86400 * 1100,
             qPrintable(QString::number(schedule.msUntilDue())));
    QVERIFY(timer->isRunning());
    QCOMPARE(timer->armedMs(), CheckTimer::kWakeWatchMs);

    QVERIFY(m_service.setManifest(json(R"({"global":{"systemInfo":{"checkUpdateInterval":60}}})")));
    QCOMPARE(runCheck(true), QStringList());
    QCOMPARE(schedule.intervalSeconds(), 60);
    QVERIFY2(schedule.msUntilDue() >= 54000 - 5000 && schedule.msUntilDue() <= 66000,
             qPrintable(QString::number(schedule.msUntilDue())));
    QVERIFY(timer->armedMs() <= 66000);
    QCOMPARE(m_boxes.seen.size(), 0);
}

// The next start applies the manifest read last at once (stay time, interval), and asks the
// service only after a random moment of up to two minutes.
void TestUpdateWindow::storedManifestAppliesAtTheNextStart()
{
    QVERIFY(m_service.setManifest(
            json(R"({"global":{"systemInfo":{"noticeStayTime":12,"checkUpdateInterval":7200}}})")));
    QCOMPARE(runCheck(true), QStringList());
    closeClient();
    openClient();
    QCOMPARE(m_window->session()->noticeCenter()->noticeStayTime(), 3);

    m_window->session()->updater()->applyStoredManifest();
    m_window->session()->updater()->startCheckSchedule();
    QCOMPARE(m_window->session()->noticeCenter()->noticeStayTime(), 12);
    const CheckSchedule &schedule = m_window->session()->updater()->checkTimer()->schedule();
    QCOMPARE(schedule.intervalSeconds(), 7200);
    QVERIFY2(schedule.msUntilDue() <= 120000, qPrintable(QString::number(schedule.msUntilDue())));
    QCOMPARE(manifestRequests(), 0);
}

void TestUpdateWindow::cookiesClearOnceForANewVersion()
{
    QVERIFY(m_service.setManifest(json(R"({"version":{"cache":{"clear":"true","ver":"2.1"}}})")));
    QSignalSpy clearings(m_window->session()->updater(), &Updater::cookieClearingRequested);
    WebView *view = m_window->currentView();
    const QString setProbe = QStringLiteral("document.cookie = 'probe=1; max-age=3600'; document.cookie");
    QCOMPARE(evaluate(view, setProbe).toString(), QStringLiteral("probe=1"));
    int since = lastEventId();
    QCOMPARE(runCheck(true), QStringList());
    QCOMPARE(clearings.count(), 1);
    QVERIFY2(waitForMainPage(since), "the main page was not opened again");
    QTRY_COMPARE(evaluate(m_window->currentView(), QStringLiteral("document.cookie")).toString(), QString());
    QCOMPARE(appSettings()->clearCacheVersion, QStringLiteral("2.1"));
    QCOMPARE(storedValue(QStringLiteral("clearCacheVersion")), QStringLiteral("2.1"));

    // The same version again: the window is not asked to clear, and the cookie stays.
    QCOMPARE(evaluate(m_window->currentView(), setProbe).toString(), QStringLiteral("probe=1"));
    since = lastEventId();
    runCheck(false);
    QCOMPARE(clearings.count(), 1);
    QCOMPARE(evaluate(m_window->currentView(), QStringLiteral("document.cookie")).toString(),
             QStringLiteral("probe=1"));
    QCOMPARE(pageEventsAfter(since), 0); // the main page was not opened again

    // After a restart the stored clearing version still holds.
    closeClient();
    openClient();
    QCOMPARE(appSettings()->clearCacheVersion, QStringLiteral("2.1"));
    QSignalSpy afterRestart(m_window->session()->updater(), &Updater::cookieClearingRequested);
    runCheck(true);
    QCOMPARE(afterRestart.count(), 0);
    QCOMPARE(evaluate(m_window->currentView(), QStringLiteral("document.cookie")).toString(),
             QStringLiteral("probe=1"));
    QCOMPARE(pageEventsSince(), 0);
}

// The page moves to another page of the service; the page bridge follows it.
void TestUpdateWindow::newMainPageIsStoredAndLoadedFirst()
{
    const QUrl moved(m_service.baseUrl().toString() + QStringLiteral("?from=manifest"));
    QVERIFY(m_service.setManifest(platform({{QStringLiteral("main-page"), moved.toString()},
                                            {QStringLiteral("latest-version"), QStringLiteral("1.9")}})));
    QString mainPageWhenAsked;
    m_boxes.whileOpen = [&](QMessageBox *) { mainPageWhenAsked = appSettings()->defaultMainPage; };
    const int since = lastEventId();
    QCOMPARE(runCheck(false), QStringList {kMalformed});
    QCOMPARE(mainPageWhenAsked, moved.toString());
    QCOMPARE(storedValue(QStringLiteral("defaultMainPage")), moved.toString());
    const std::optional<PageEvent> page = waitForMainPage(since);
    QVERIFY2(page, "the new main page did not connect to the client");
    QCOMPARE(m_window->currentView()->browserGetUrl(), moved.toString());

    // Also without an offer or a box: a quiet check of a manifest naming the first address.
    const int again = lastEventId();
    QVERIFY(m_service.setManifest(platform({{QStringLiteral("main-page"), m_service.baseUrl().toString()}})));
    QCOMPARE(runCheck(true), QStringList());
    QVERIFY(waitForMainPage(again));
    QCOMPARE(storedValue(QStringLiteral("defaultMainPage")), m_service.baseUrl().toString());
}

void TestUpdateWindow::updateLogPage()
{
    m_window->handleViewUpdateLog();
    const auto page
            = m_service.waitForEvent(QStringLiteral("bridge:connected"), 30000, onPage(QStringLiteral("/updates_new")));
    QVERIFY(page);
    QCOMPARE(m_window->currentView()->browserGetUrl(), m_service.url(QStringLiteral("updates_new")).toString());
}

QCEFVIEW_TEST_MAIN(TestUpdateWindow)
#include "tst_update_window.moc"
