// What pages may use: the service's web notifications appear as tray balloons and their click
// reaches the page; another site is refused without a question; the microphone and camera are
// asked once, the answer is kept across starts, and clearing it in the settings asks again; the
// screen is asked at every share, and a bar on top says it is shared until 停止共享. The engine's fake capture devices
// stand in for a microphone and a camera, the test desktop's X screen is the screen shared; the questions are answered
// with the keyboard, as a user would.
#include "ClientUnderTest.h"
#include "NoticeLines.h"
#include "Tools.h"
#include "TrayBalloons.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

const QString kMainPage = QStringLiteral("/");
const QString kQuestionTitle = QStringLiteral("网站权限");

void prepare(TarvikProcess &tarvik)
{
    tarvik.setEnv(QStringLiteral("QT_LOGGING_RULES"),
                  QStringLiteral("tarvik.notice.info=true;tarvik.permission.info=true"));
    tarvik.setEnv(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
    tarvik.setEnv(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--use-fake-device-for-media-stream"));
}

// The texts of the questions Tarvik asked so far ("tarvik.permission: asked {...}").
QStringList questionsAsked(const TarvikProcess &tarvik)
{
    static const QRegularExpression asked(QStringLiteral("^tarvik\\.permission: asked (\\{.*\\})$"));
    QStringList texts;
    for (const QByteArray &raw : tarvik.output().split('\n')) {
        const auto match = asked.match(QString::fromUtf8(raw.trimmed()));
        if (match.hasMatch())
            texts << QJsonDocument::fromJson(match.captured(1).toUtf8())
                             .object()
                             .value(QLatin1String("text"))
                             .toString();
    }
    return texts;
}

// Keys one after another, each as xdotool names it ("Tab space" is Tab, then space).
bool pressEach(xwin::Window window, const QString &keys)
{
    for (const QString &key : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!xwin::pressKeys(window, key))
            return false;
    return true;
}

bool clickOnPage(DemoService &service, const QString &selector)
{
    return service.runCommand({{QStringLiteral("page"), kMainPage},
                               {QStringLiteral("action"), QStringLiteral("click")},
                               {QStringLiteral("selector"), selector}});
}

// The first argument of the next event called name on the main page after since.
std::optional<QJsonValue> nextOutcome(DemoService &service, const QString &name, int since, int timeoutMs = 30000)
{
    const auto event = service.waitForEvent(name, timeoutMs,
                                            [&](const PageEvent &e) { return e.id > since && e.page == kMainPage; });
    if (!event)
        return {};
    return event->args.at(0);
}

int lastEventId(DemoService &service)
{
    const QList<PageEvent> events = service.events();
    return events.isEmpty() ? 0 : events.last().id;
}

// A page button that asks for devices, and the events that tell how it went.
struct DeviceRequest
{
    QString button;
    QString granted; // its arguments joined with ","
    QString failed; // its argument is the error's name
};

const DeviceRequest kJoinCall {QStringLiteral("#join-call"), QStringLiteral("call:joined"),
                               QStringLiteral("call:failed")};
const DeviceRequest kShareScreen {QStringLiteral("#share-screen"), QStringLiteral("screen:shared"),
                                  QStringLiteral("screen:failed")};

// Presses the request's button on the main page and returns how it went: the granted event's
// arguments ("audio,video" for the call), else the error's name. answer ("Tab space" allows,
// "space" refuses) goes to the question that must come first; without one no question may come.
QString requestDevices(ClientUnderTest &client, const DeviceRequest &request, const QString &answer = QString())
{
    const int since = lastEventId(client.service);
    const int questionsBefore = questionsAsked(client.tarvik).size();
    if (!clickOnPage(client.service, request.button))
        return QStringLiteral("click failed");
    if (!answer.isEmpty()) {
        const xwin::Window question = client.tarvik.waitForWindow(kQuestionTitle, 20000);
        if (question == 0 || !waitUntil([&] { return xwin::isViewable(question); }, 10000)) {
            const auto failed = nextOutcome(client.service, request.failed, since, 1000);
            return QStringLiteral("no question, the page got ")
                   + (failed ? failed->toString() : QStringLiteral("nothing"));
        }
        if (!pressEach(question, answer))
            return QStringLiteral("keys failed");
    }
    QString outcome;
    const auto granted = client.service.waitForEvent(request.granted, 30000, [&](const PageEvent &e) {
        if (e.id <= since || e.page != kMainPage)
            return false;
        QStringList kinds;
        for (const QJsonValue &kind : e.args)
            kinds << kind.toString();
        outcome = kinds.join(QLatin1Char(','));
        return true;
    });
    if (!granted) {
        const auto failed = nextOutcome(client.service, request.failed, since, 1000);
        outcome = failed ? failed->toString() : QStringLiteral("no outcome");
    }
    if (answer.isEmpty() && questionsAsked(client.tarvik).size() != questionsBefore)
        return QStringLiteral("asked unexpectedly");
    return outcome;
}

QString permissionsFile(const ClientUnderTest &client)
{
    return QFileInfo(client.home.settingsFile()).absolutePath() + QStringLiteral("/Tarvik-permissions.ini");
}

// Opens 设置, goes to 隐私, presses 清除网站权限 and confirms, then closes the window.
bool clearSitePermissions(ClientUnderTest &client)
{
    const auto fail = [](const char *step) {
        qWarning("clearing site permissions: %s", step);
        return false;
    };
    if (!xwin::pressKeys(client.window, QStringLiteral("ctrl+s")))
        return fail("ctrl+s");
    const xwin::Window settings = client.tarvik.waitForWindow(QStringLiteral("系统设置"), 15000);
    if (settings == 0 || !waitUntil([&] { return xwin::isViewable(settings); }, 15000))
        return fail("no settings window");
    // The page list has the focus: 隐私 is its fourth row; the button comes after its three
    // check boxes and the clear-browsing-data button, which waits disabled for a tick.
    if (!pressEach(settings, QStringLiteral("Down Down Down Tab Tab Tab Tab space")))
        return fail("keys to the button");
    const xwin::Window confirm = client.tarvik.waitForWindow(QStringLiteral("清除网站权限"), 15000);
    if (confirm == 0 || !waitUntil([&] { return xwin::isViewable(confirm); }, 10000))
        return fail("no confirmation");
    // 取消 has the focus; 清除 is the other button.
    if (!pressEach(confirm, QStringLiteral("Tab space")))
        return fail("keys to confirm");
    if (!waitUntil([&] { return !QFileInfo::exists(permissionsFile(client)); }, 10000))
        return fail("the file stayed");
    // The message that it is done has the confirmation's title; the confirmation may linger hidden.
    xwin::Window done = 0;
    const auto shown = [&] {
        for (xwin::Window window : xwin::windowsOf(client.tarvik.pid(), QStringLiteral("清除网站权限")))
            if (window != confirm && xwin::isViewable(window))
                done = window;
        return done != 0;
    };
    if (!waitUntil(shown, 15000))
        return fail("no message that it was cleared");
    return xwin::pressKeys(done, QStringLiteral("Return")) && xwin::pressKeys(settings, QStringLiteral("Escape"));
}

} // namespace

Q_DECLARE_METATYPE(DeviceRequest)

class E2ePermissions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void serviceNotificationIsABalloonAndItsClickReachesThePage();
    void anotherSiteIsRefusedWithoutAQuestion_data();
    void anotherSiteIsRefusedWithoutAQuestion();
    void devicesAreAskedOnceAndRemembered_data();
    void devicesAreAskedOnceAndRemembered();
    void screenIsAskedAtEveryShareAndCanBeStopped();

private:
    std::unique_ptr<ClientUnderTest> m_client;
};

void E2ePermissions::initTestCase()
{
    m_client = std::make_unique<ClientUnderTest>();
    QVERIFY(m_client->startService());
    prepare(m_client->tarvik);
    QVERIFY(m_client->startClient());
}

void E2ePermissions::cleanupTestCase() { m_client.reset(); }

void E2ePermissions::serviceNotificationIsABalloonAndItsClickReachesThePage()
{
    ClientUnderTest &client = *m_client;
    QVERIFY(client.tarvik.waitForTrayIcon() != 0);
    const int since = lastEventId(client.service);
    QVERIFY(clickOnPage(client.service, QStringLiteral("#web-notify")));
    QCOMPARE(nextOutcome(client.service, QStringLiteral("notification:permission"), since),
             std::optional<QJsonValue>(QStringLiteral("granted")));
    QVERIFY(nextOutcome(client.service, QStringLiteral("notification:shown"), since));
    QVERIFY(questionsAsked(client.tarvik).isEmpty());

    const xwin::Window balloon = balloons::waitFor(client.tarvik.pid());
    QVERIFY(balloon != 0);
    bool shown = false;
    for (const NoticeLine &line : noticeLines(client.tarvik))
        shown = shown
                || (line.what == QLatin1String("balloon")
                    && line.fields.value(QLatin1String("title")) == QStringLiteral("新消息"));
    QVERIFY2(shown, client.tarvik.output().constData());

    QVERIFY(balloons::click(balloon));
    QCOMPARE(nextOutcome(client.service, QStringLiteral("notification:click"), since),
             std::optional<QJsonValue>(QStringLiteral("新消息")));
}

void E2ePermissions::anotherSiteIsRefusedWithoutAQuestion_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("notification") << QStringLiteral("#web-notify") << QStringLiteral("notification:permission")
                                  << QStringLiteral("denied");
    QTest::newRow("microphone and camera")
            << QStringLiteral("#join-call") << QStringLiteral("call:failed") << QStringLiteral("NotAllowedError");
    QTest::newRow("screen") << QStringLiteral("#share-screen") << QStringLiteral("screen:failed")
                            << QStringLiteral("NotAllowedError");
}

void E2ePermissions::anotherSiteIsRefusedWithoutAQuestion()
{
    QFETCH(QString, button);
    QFETCH(QString, event);
    QFETCH(QString, outcome);
    ClientUnderTest &client = *m_client;
    // A second service on another port is another site; the view loads it as it would a link.
    DemoService other;
    QVERIFY(other.start());
    QVERIFY(client.service.postCommand({{QStringLiteral("page"), kMainPage},
                                        {QStringLiteral("action"), QStringLiteral("navigate")},
                                        {QStringLiteral("url"), other.url(kMainPage).toString()}})
            != 0);
    const int questionsBefore = questionsAsked(client.tarvik).size();
    QVERIFY(clickOnPage(other, button));
    QCOMPARE(nextOutcome(other, event, 0), std::optional<QJsonValue>(outcome));
    QCOMPARE(questionsAsked(client.tarvik).size(), questionsBefore);
    QCOMPARE(client.tarvik.waitForWindow(kQuestionTitle, 500), xwin::Window(0));

    // Back to the service for whatever comes next.
    QVERIFY(other.runCommand({{QStringLiteral("action"), QStringLiteral("navigate")},
                              {QStringLiteral("url"), client.service.url(kMainPage).toString()}}));
    QVERIFY(client.service.waitForEvent(QStringLiteral("bridge:connected"), 30000,
                                        [&](const PageEvent &e) { return e.id > client.mainPage.id; }));
}

void E2ePermissions::devicesAreAskedOnceAndRemembered_data()
{
    QTest::addColumn<DeviceRequest>("request");
    QTest::addColumn<QString>("question"); // after the site's name
    QTest::addColumn<QString>("granted");
    QTest::newRow("microphone and camera")
            << kJoinCall << QStringLiteral(" 想要使用你的麦克风和摄像头") << QStringLiteral("audio,video");
}

void E2ePermissions::devicesAreAskedOnceAndRemembered()
{
    QFETCH(DeviceRequest, request);
    QFETCH(QString, question);
    QFETCH(QString, granted);

    auto client = std::make_unique<ClientUnderTest>();
    QVERIFY(client->startService());
    prepare(client->tarvik);
    QVERIFY(client->startClient());
    const QString site = QStringLiteral("127.0.0.1:%1").arg(client->service.baseUrl().port());

    // Refused: kept, and the next request is refused without a question.
    QCOMPARE(requestDevices(*client, request, QStringLiteral("space")), QStringLiteral("NotAllowedError"));
    QCOMPARE(questionsAsked(client->tarvik), QStringList {site + question});
    QCOMPARE(requestDevices(*client, request), QStringLiteral("NotAllowedError"));

    // Cleared in the settings: asked again, and allowed this time.
    QVERIFY(clearSitePermissions(*client));
    QCOMPARE(requestDevices(*client, request, QStringLiteral("Tab space")), granted);
    QCOMPARE(questionsAsked(client->tarvik).size(), 2);
    QCOMPARE(QFileInfo(permissionsFile(*client)).permissions(),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // The next start keeps the answer: granted without a question.
    client->tarvik.stop();
    client->service.clearEvents();
    prepare(client->tarvik);
    QVERIFY(client->startClient());
    QCOMPARE(requestDevices(*client, request), granted);
    QCOMPARE(questionsAsked(client->tarvik).size(), 2); // both from the first run
}

void E2ePermissions::screenIsAskedAtEveryShareAndCanBeStopped()
{
    auto client = std::make_unique<ClientUnderTest>();
    QVERIFY(client->startService());
    prepare(client->tarvik);
    QVERIFY(client->startClient());
    const QString question
            = QStringLiteral("127.0.0.1:%1 想要共享你的屏幕（将共享整个屏幕）").arg(client->service.baseUrl().port());
    const QSize screen = xwin::screenSize();
    // There is no picker: the engine captures the whole X screen, and the question says so.
    const QString shared = QStringLiteral("video,%1x%2").arg(screen.width()).arg(screen.height());

    // 允许: the share runs, and a bar on top of everything says so until 停止共享 ends it.
    int since = lastEventId(client->service);
    QCOMPARE(requestDevices(*client, kShareScreen, QStringLiteral("Tab space")), shared);
    xwin::Window bar = client->tarvik.waitForWindow(QStringLiteral("正在共享屏幕"), 15000);
    QVERIFY(bar != 0);
    QVERIFY(waitUntil([&] { return xwin::isViewable(bar); }, 10000));
    QVERIFY2(waitUntil([&] { return xwin::netWmState(bar).contains(QStringLiteral("ABOVE")); }, 5000),
             qPrintable(xwin::netWmState(bar).join(QLatin1Char(' '))));
    const QRect barArea = xwin::geometry(bar);
    QVERIFY(xwin::click(bar, QPoint(barArea.width() - 40, barArea.height() / 2)));
    QCOMPARE(nextOutcome(client->service, QStringLiteral("screen:ended"), since),
             std::optional<QJsonValue>(QStringLiteral("video")));
    QVERIFY(waitUntil([&] { return !xwin::isViewable(bar); }, 10000));

    // Escape leaves the question unanswered; 拒绝 refuses this share only. Both ask again.
    QCOMPARE(requestDevices(*client, kShareScreen, QStringLiteral("Escape")), QStringLiteral("NotAllowedError"));
    QCOMPARE(requestDevices(*client, kShareScreen, QStringLiteral("space")), QStringLiteral("NotAllowedError"));
    QCOMPARE(questionsAsked(client->tarvik), (QStringList {question, question, question}));
    QSettings kept(permissionsFile(*client), QSettings::IniFormat);
    QVERIFY2(!kept.allKeys().join(QLatin1Char(' ')).contains(QLatin1String("screen")),
             qPrintable(kept.allKeys().join(QLatin1Char(' '))));

    // After a restart it is asked again.
    client->tarvik.stop();
    client->service.clearEvents();
    prepare(client->tarvik);
    QVERIFY(client->startClient());
    QCOMPARE(requestDevices(*client, kShareScreen, QStringLiteral("Tab space")), shared);
    QCOMPARE(questionsAsked(client->tarvik).size(), 4); // the output holds both runs
}

QTEST_MAIN(E2ePermissions)
#include "tst_e2e_permissions.moc"
