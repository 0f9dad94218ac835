// A desktop without a tray host (Xvfb and openbox only) whose notification server is dunst on
// a session bus of the test's own: closing the window minimises it, and a notice that would be
// a balloon reaches the server, whose click opens it in the page. Without dunst, the client's
// own pop-up shows it.
#include "ClientUnderTest.h"
#include "NotificationServer.h"
#include "Tools.h"
#include "VirtualDesktop.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QtTest>

namespace {

QString notice(const QString &title, const QString &content)
{
    return QString::fromUtf8(
            QJsonDocument(QJsonObject {{QStringLiteral("title"), title}, {QStringLiteral("content"), content}})
                    .toJson(QJsonDocument::Compact));
}

QByteArray wmState(xwin::Window window)
{
    return runTool(QStringLiteral("xprop"),
                   {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_STATE")})
            .output;
}

int displayed() { return NotificationServer::ask({QStringLiteral("count"), QStringLiteral("displayed")}).toInt(); }

// Where dunst shows its notices; empty while it shows none.
QRect serverWindow()
{
    const QByteArray out
            = runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                       QStringLiteral("Dunst"), QStringLiteral("getwindowgeometry"), QStringLiteral("--shell")})
                      .output;
    QMap<QByteArray, int> values;
    for (const QByteArray &line : out.split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).toInt());
    }
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

// Clicks the middle of what dunst shows, as the mouse would.
bool clickServerWindow()
{
    const QRect shown = serverWindow();
    return !shown.isEmpty()
           && runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(shown.center().x()),
                       QString::number(shown.center().y()), QStringLiteral("click"), QStringLiteral("1")})
                      .ok();
}

// The client on a desktop of its own without a tray host, with dunst as its notification server.
struct NoTrayClient
{
    VirtualDesktop desktop;
    NotificationServer server;
    ClientUnderTest client;

    bool start(const QStringList &arguments = {}, bool withServer = true)
    {
        if (!desktop.start())
            return false;
        if (withServer && !server.start()) {
            qWarning("dunst did not take the notification service's name");
            return false;
        }
        client.tarvik.setArguments(arguments);
        if (!client.startService() || !client.startClient())
            return false;
        if (client.tarvik.waitForTrayIcon(3000) != 0) {
            qWarning("a tray icon came without a tray host");
            return false;
        }
        return true;
    }
};

} // namespace

class E2eNoTray : public QObject
{
    Q_OBJECT
private slots:
    void closeMinimisesAndNoticesReachTheServer();
    void sessionStartWaitsMinimised();
    void unreadCountReachesDocks_data();
    void unreadCountReachesDocks();
    void webNotificationReachesTheServer();
    void webNotificationWithoutAServerIsOurPopUp();

public slots:
    void recordLauncherUpdate(const QDBusMessage &message) { m_launcherUpdates.append(message.arguments()); }

private:
    QList<QList<QVariant>> m_launcherUpdates;
};

void E2eNoTray::closeMinimisesAndNoticesReachTheServer()
{
    NoTrayClient noTray;
    QVERIFY(noTray.start());
    ClientUnderTest &client = noTray.client;

    // Closed, it stays on the desktop's task list instead of vanishing.
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("alt+F4")));
    QVERIFY2(waitUntil([&] { return wmState(client.window).contains("Iconic"); }, 10000),
             wmState(client.window).constData());
    QVERIFY(client.tarvik.isRunning());

    const QString text = notice(QStringLiteral("团队晨会"), QStringLiteral("09:30 会议室 A302"));
    QVERIFY(client.service.callSlot(QStringLiteral("/"), QStringLiteral("sendMsgFromHtml(QString)"), {text}));
    QVERIFY2(waitUntil([] { return displayed() == 1; }, 15000), "dunst shows no notice");

    // The server's click: the page opens the notice and the window comes back.
    QVERIFY(clickServerWindow());
    QTRY_VERIFY_WITH_TIMEOUT(client.signalsUntilRoundTrip(client.mainPage).contains(showMsgSignal(text)), 15000);
    QVERIFY2(waitUntil([&] { return wmState(client.window).contains("Normal"); }, 10000),
             wmState(client.window).constData());

    // What dunst kept of it.
    const QByteArray history = NotificationServer::ask({QStringLiteral("history")});
    QVERIFY2(history.contains(QStringLiteral("团队晨会").toUtf8()), history.constData());
    QVERIFY2(history.contains(QStringLiteral("09:30 会议室 A302").toUtf8()), history.constData());

    // With no tray menu, the recent notices are the Help menu's last entry: Alt takes the
    // keyboard to the menu bar.
    const QString later = notice(QStringLiteral("产品评审"), QStringLiteral("14:00"));
    QVERIFY(client.service.callSlot(QStringLiteral("/"), QStringLiteral("sendMsgFromHtml(QString)"), {later}));
    QVERIFY2(waitUntil([] { return displayed() == 1; }, 15000), "dunst shows no second notice");
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("alt")));
    QVERIFY(runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150"), QStringLiteral("Right"),
                     QStringLiteral("Right"), QStringLiteral("Down"), QStringLiteral("Up"), QStringLiteral("Right"),
                     QStringLiteral("Down"), QStringLiteral("Return")})
                    .ok());
    QTRY_COMPARE_WITH_TIMEOUT(client.signalsUntilRoundTrip(client.mainPage).count(showMsgSignal(text)), 2, 15000);
}

// Started by the session, the client would wait for a tray that never comes: it waits as a
// minimised window instead, and comes back from the task list.
void E2eNoTray::sessionStartWaitsMinimised()
{
    NoTrayClient noTray;
    QVERIFY(noTray.start({QStringLiteral("--autostart")}));
    ClientUnderTest &client = noTray.client;
    QVERIFY2(waitUntil([&] { return wmState(client.window).contains("Iconic"); }, 10000),
             wmState(client.window).constData());

    QVERIFY(runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(client.window)})
                    .ok());
    QVERIFY2(waitUntil([&] { return wmState(client.window).contains("Normal"); }, 10000),
             wmState(client.window).constData());
}

// Docks show the page's unread count on the program's icon; the tray icon is not there to.
void E2eNoTray::unreadCountReachesDocks_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("visible");
    QTest::newRow("unread") << 7 << true;
    QTest::newRow("negative, as none") << -3 << false;
}

void E2eNoTray::unreadCountReachesDocks()
{
    QFETCH(int, count);
    QFETCH(bool, visible);
    QVERIFY(QDBusConnection::sessionBus().connect(
            QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"), this,
            SLOT(recordLauncherUpdate(QDBusMessage))));
    m_launcherUpdates.clear();
    NoTrayClient noTray;
    QVERIFY(noTray.start());
    ClientUnderTest &client = noTray.client;

    // A count first, so that the row's one is a change.
    QVERIFY(client.service.callSlot(QStringLiteral("/"), QStringLiteral("setNoReadMsgCount(int)"), {3}));
    QVERIFY(client.service.callSlot(QStringLiteral("/"), QStringLiteral("setNoReadMsgCount(int)"), {count}));
    QTRY_COMPARE_WITH_TIMEOUT(m_launcherUpdates.size(), 2, 10000);
    const QList<QVariant> last = m_launcherUpdates.last();
    QCOMPARE(last.size(), 2);
    QCOMPARE(last.at(0).toString(), QStringLiteral("application://tarvik.desktop"));
    const QVariantMap properties = qdbus_cast<QVariantMap>(last.at(1));
    QCOMPARE(properties.value(QStringLiteral("count")).toLongLong(), qint64(qMax(0, count)));
    QCOMPARE(properties.value(QStringLiteral("count-visible")).toBool(), visible);
    QDBusConnection::sessionBus().disconnect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                             QStringLiteral("Update"), this, SLOT(recordLauncherUpdate(QDBusMessage)));
}

// The service page's web notification goes to the notification server too, and the server's
// click reaches the page's onclick.
void E2eNoTray::webNotificationReachesTheServer()
{
    NoTrayClient noTray;
    QVERIFY(noTray.start());
    ClientUnderTest &client = noTray.client;

    const auto after = [&](const QString &name) {
        const QList<PageEvent> events = client.service.events();
        const int since = events.isEmpty() ? 0 : events.last().id;
        return [since, name, &client]() {
            return client.service.waitForEvent(name, 15000, [since](const PageEvent &event) {
                return event.id > since && event.page == QLatin1String("/");
            });
        };
    };
    const auto permission = after(QStringLiteral("notification:permission"));
    QVERIFY(client.service.runCommand({{QStringLiteral("page"), QStringLiteral("/")},
                                       {QStringLiteral("action"), QStringLiteral("click")},
                                       {QStringLiteral("selector"), QStringLiteral("#web-notify")}}));
    const auto granted = permission();
    QVERIFY2(granted, "the page got no answer to its permission request");
    QCOMPARE(granted->args.at(0).toString(), QStringLiteral("granted"));
    QVERIFY2(waitUntil([] { return displayed() == 1; }, 15000), "dunst shows no notice");

    const auto click = after(QStringLiteral("notification:click"));
    QVERIFY(clickServerWindow());
    const auto clicked = click();
    QVERIFY2(clicked, "the page's onclick did not run");
    QCOMPARE(clicked->args.at(0).toString(), QStringLiteral("新消息"));
    // What dunst kept of it.
    const QByteArray history = NotificationServer::ask({QStringLiteral("history")});
    QVERIFY2(history.contains(QStringLiteral("王芳：评审改到 15:00").toUtf8()), history.constData());
}

// Neither a tray nor a notification server: the web notification is the client's own pop-up,
// and a click on it reaches the page's onclick.
void E2eNoTray::webNotificationWithoutAServerIsOurPopUp()
{
    NoTrayClient noTray;
    QVERIFY(noTray.start({}, false));
    ClientUnderTest &client = noTray.client;
    const QList<xwin::Window> before = xwin::viewableWindowsOf(client.tarvik.pid());
    const int since = client.service.events().isEmpty() ? 0 : client.service.events().last().id;
    QVERIFY(client.service.runCommand({{QStringLiteral("page"), QStringLiteral("/")},
                                       {QStringLiteral("action"), QStringLiteral("click")},
                                       {QStringLiteral("selector"), QStringLiteral("#web-notify")}}));
    const auto shown = client.service.waitForEvent(QStringLiteral("notification:shown"), 15000,
                                                   [since](const PageEvent &event) { return event.id > since; });
    QVERIFY2(shown, "the page was not told its notification was shown");

    xwin::Window popup = 0;
    QVERIFY2(waitUntil(
                     [&] {
                         for (xwin::Window window : xwin::viewableWindowsOf(client.tarvik.pid()))
                             if (!before.contains(window) && xwin::size(window) == QSize(344, 174))
                                 popup = window;
                         return popup != 0;
                     },
                     15000),
             "no pop-up of ours came");
    QVERIFY(xwin::click(popup, QPoint(100, 60)));
    const auto clicked = client.service.waitForEvent(QStringLiteral("notification:click"), 15000,
                                                     [since](const PageEvent &event) { return event.id > since; });
    QVERIFY2(clicked, "the page's onclick did not run");
    QCOMPARE(clicked->args.at(0).toString(), QStringLiteral("新消息"));
    QVERIFY(waitUntil([&] { return !xwin::isViewable(popup); }, 10000));
}

int main(int argc, char **argv)
{
    runOnPrivateSessionBus(argv);
    QCoreApplication app(argc, argv);
    E2eNoTray test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_no_tray.moc"
