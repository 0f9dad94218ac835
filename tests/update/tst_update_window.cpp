// What a real main window does with its updater, against the demo service: the "检查版本"
// entries of its menus, boxes parented to it, the service's switches reaching its notice
// center and the check timer, cookies cleared in its view, a moved main page loaded in it,
// and the update log. How the updater itself reads the manifest is tested without a window
// (tst_version_check.cpp, tst_installer_download.cpp).
#include "Timers.h"
#include "UpdateWindowFixture.h"

#include "notify/NoticeCenter.h"
#include "update/Updater.h"

#include <QElapsedTimer>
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
    void checkInterval();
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
    QCOMPARE(m_browser->checkInterval(), 120);
}

// 59 is ignored, 60 restarts the timer, the same value again leaves it running: the next
// timer check comes 60 s after the restart, not 60 s after the second manifest. When each
// timer is due is read from the event dispatcher (a 60 s timer is due to the whole second),
// and a due timer is delivered at once instead of sat out.
void TestUpdateWindow::checkInterval()
{
    QCOMPARE(m_browser->checkInterval(), 86400);
    QList<RunningTimer> timers = timersOf(m_browser.get());
    QCOMPARE(timers.size(), 1);
    QCOMPARE(timers.first().intervalMs, 86400 * 1000);
    QVERIFY(m_service.setManifest(json(R"({"global":{"systemInfo":{"checkUpdateInterval":59}}})")));
    runCheck(true);
    QCOMPARE(m_browser->checkInterval(), 86400);
    timers = timersOf(m_browser.get());
    QCOMPARE(timers.size(), 1);
    QCOMPARE(timers.first().intervalMs, 86400 * 1000);

    // The restart happens during the check, between the two clocks' starts.
    QVERIFY(m_service.setManifest(json(R"({"global":{"systemInfo":{"checkUpdateInterval":60}}})")));
    QElapsedTimer beforeRestart;
    beforeRestart.start();
    runCheck(true);
    QElapsedTimer afterRestart;
    afterRestart.start();
    QCOMPARE(m_browser->checkInterval(), 60);
    QVERIFY(m_browser->isCheckTimerRunning());
    timers = timersOf(m_browser.get());
    QCOMPARE(timers.size(), 1);
    const RunningTimer timer = timers.first();
    QCOMPARE(timer.intervalMs, 60000);
    // A 60 s timer started at a moment t is due at a whole second, 59.5 s to 60.5 s after t.
    const auto dueAsStartedBetween = [&](int due) {
        return due > 59500 - beforeRestart.elapsed() - 100 && due <= 60500 - afterRestart.elapsed() + 100;
    };
    const int dueAfterRestart = timer.remainingMs();
    qInfo("after the restart the timer check is due in %d ms", dueAfterRestart);
    QVERIFY2(dueAsStartedBetween(dueAfterRestart), qPrintable(QString::number(dueAfterRestart)));

    for (int refused : {0, -60}) {
        m_browser->setCheckInterval(refused);
        QCOMPARE(m_browser->checkInterval(), 60);
        QVERIFY(m_browser->isCheckTimerRunning());
    }

    // A restart by the next check would make the timer due 59.5 s or more after it; still
    // running, it is due 60.5 s after the first restart at the latest, 1 s sooner than that.
    QTest::qWait(int(qMax<qint64>(0, 1500 - afterRestart.elapsed())));
    runCheck(false);
    const int due = timer.remainingMs();
    qInfo("%lld ms after the restart the timer check is due in %d ms", afterRestart.elapsed(), due);
    QCOMPARE(timersOf(m_browser.get()).size(), 1);
    QVERIFY2(dueAsStartedBetween(due), qPrintable(QString::number(due)));
    QVERIFY2(due < 59500 - 100, qPrintable(QString::number(due)));

    // When due, the timer asks for a quiet check.
    const int requestsBefore = manifestRequests();
    const int boxesBefore = m_boxes.seen.size();
    timer.fireNow();
    QVERIFY(waitUntil([&] { return manifestRequests() > requestsBefore; }, 10000));
    QVERIFY(waitUntil([&] { return !m_window->session()->updater()->checkState().inProgress; }, 10000));
    QCOMPARE(m_boxes.seen.size(), boxesBefore);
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
