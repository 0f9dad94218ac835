// GNOME's do-not-disturb (show-banners off) in the real client: a reminder's pop-up waits,
// silent, and comes up when banners are allowed again, where its answer still reaches the page.
#include "ClientUnderTest.h"
#include "NoticeLines.h"
#include "Tools.h"

#include <QtTest>

namespace {

const QSize kPopupSize(344, 174);

// The settings live in a key file below the test's own XDG config folder, which Tarvik's
// gsettings watches.
QProcessEnvironment settingsEnvironment(const TarvikHome &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path(QStringLiteral(".config")));
    return env;
}

bool setShowBanners(const TarvikHome &home, bool show)
{
    QProcess gsettings;
    gsettings.setProcessEnvironment(settingsEnvironment(home));
    gsettings.start(QStringLiteral("gsettings"),
                    {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.notifications"),
                     QStringLiteral("show-banners"), show ? QStringLiteral("true") : QStringLiteral("false")});
    return gsettings.waitForFinished(10000) && gsettings.exitCode() == 0;
}

QList<xwin::Window> popupsOf(qint64 pid)
{
    QList<xwin::Window> popups;
    for (xwin::Window window : xwin::viewableWindowsOf(pid)) {
        if (xwin::size(window) == kPopupSize)
            popups << window;
    }
    return popups;
}

int countLines(const TarvikProcess &tarvik, const QString &what, int after)
{
    const QList<NoticeLine> lines = noticeLines(tarvik);
    int count = 0;
    for (int i = after; i < lines.size(); ++i)
        count += lines.at(i).what == what;
    return count;
}

} // namespace

class E2eDoNotDisturb : public QObject
{
    Q_OBJECT
private slots:
    void popupWaitsWhileBannersAreOff();
};

void E2eDoNotDisturb::popupWaitsWhileBannersAreOff()
{
    ClientUnderTest client;
    QVERIFY(setShowBanners(client.home, false));
    // Its policy sends the page's reminders to pop-ups.
    QVERIFY(client.service.setManifestScenario(QStringLiteral("demo")));
    const QProcessEnvironment env = settingsEnvironment(client.home);
    client.tarvik.setEnv(QStringLiteral("GSETTINGS_BACKEND"), env.value(QStringLiteral("GSETTINGS_BACKEND")));
    client.tarvik.setEnv(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    client.tarvik.setEnv(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarvik.notice.info=true"));
    client.tarvik.setEnv(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    QVERIFY(client.service.waitForEvent(QStringLiteral("manifest:request"), 30000));
    QTest::qWait(1000); // the reply is read
    const qint64 pid = client.tarvik.pid();

    const int before = noticeLines(client.tarvik).size();
    const int since = client.service.events().last().id;
    QVERIFY(client.service.runCommand({{QStringLiteral("clientId"), client.mainPage.clientId},
                                       {QStringLiteral("action"), QStringLiteral("click")},
                                       {QStringLiteral("selector"), QStringLiteral("#send-task")}}));
    QVERIFY2(waitUntil([&] { return countLines(client.tarvik, QStringLiteral("pop-up-waits"), before) == 1; }, 15000),
             "the pop-up did not wait");
    QTest::qWait(1000); // time enough for a pop-up or the sound to show up wrongly
    QCOMPARE(countLines(client.tarvik, QStringLiteral("sound started"), before), 0);
    QVERIFY(popupsOf(pid).isEmpty());

    QVERIFY(setShowBanners(client.home, true));
    QList<xwin::Window> popups;
    QVERIFY2(waitUntil([&] { return (popups = popupsOf(pid)).size() == 1; }, 15000), "the pop-up did not come");
    // 转到最新提醒 gives it the keyboard; Escape stands for 知道啦.
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("ctrl+shift+n")));
    QVERIFY(waitUntil([&] { return xwin::activeWindow() == popups.first(); }, 10000));
    QVERIFY(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}).ok());
    QVERIFY2(client.service.waitForEvent(QStringLiteral("noticeReadInHtml"), 15000,
                                         [&](const PageEvent &event) { return event.id > since; }),
             "the answer did not reach the page");
}

QTEST_MAIN(E2eDoNotDisturb)
#include "tst_e2e_do_not_disturb.moc"
