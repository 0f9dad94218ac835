// Tarvik on a sway session whose panel (waybar) is a StatusNotifier tray: the icon registers
// when the panel starts after Tarvik and again when it restarts, a click on it brings back the
// closed window, its menu is read and clicked over dbusmenu, and a balloon is a desktop notification (mako) whose click
// reaches the page.
#include "ClientUnderTest.h"
#include "DBusMenuLayout.h"
#include "NotificationServer.h"
#include "SwayDesktop.h"
#include "SwayPanel.h"
#include "Tools.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <unistd.h>

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// What the watcher lists: each item as its bus name and object path.
QStringList registeredItems()
{
    QDBusMessage get
            = QDBusMessage::createMethodCall(kWatcher, QStringLiteral("/StatusNotifierWatcher"),
                                             QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcher << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant().toStringList();
}

QString itemService(qint64 pid) { return QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(pid); }

bool itemRegistered(qint64 pid)
{
    const QStringList items = registeredItems();
    return std::any_of(items.cbegin(), items.cend(),
                       [&](const QString &item) { return item.startsWith(itemService(pid)); });
}

bool watcherOnBus() { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kWatcher).value(); }

std::optional<DBusMenuEntry> trayMenu(qint64 pid)
{
    QDBusMessage call
            = QDBusMessage::createMethodCall(itemService(pid), QStringLiteral("/MenuBar"),
                                             QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return std::nullopt;
    return readDBusMenuEntry(reply.arguments().at(1).value<QDBusArgument>());
}

QString notice(const QString &title)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject {{QStringLiteral("title"), title},
                                                        {QStringLiteral("content"), QStringLiteral("会议室 A302")}})
                                     .toJson(QJsonDocument::Compact));
}

} // namespace

class E2eSwayTray : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!s_privateTmp)
            QSKIP("needs root: a private /tmp (mount namespace) and sway as another user");
        QVERIFY(m_sway.start());
        QVERIFY(m_panel.startNotifier());
    }
    void cleanupTestCase()
    {
        m_panel.stopTray();
        m_panel.stopNotifier();
        m_sway.stop();
    }
    void iconRegistersWhenTheTrayComesLater();
    void balloonClickThroughTheNotificationServer();

private:
    void screenshot(const QString &name)
    {
        const QString shots = qEnvironmentVariable("TARVIK_TEST_SCREENSHOTS");
        if (!shots.isEmpty())
            m_sway.screenshot(shots + QStringLiteral("/sway-tray-%1.png").arg(name));
    }

    SwayDesktop m_sway;
    SwayPanel m_panel {m_sway};

public:
    static inline bool s_privateTmp = false;
};

void E2eSwayTray::iconRegistersWhenTheTrayComesLater()
{
    QVERIFY(!watcherOnBus());
    ClientUnderTest client;
    QVERIFY(client.startService());
    m_sway.addClientEnvironment(client.tarvik);
    QElapsedTimer sinceStart;
    sinceStart.start();
    QVERIFY(client.tarvik.start(client.service.baseUrl()));
    QVERIFY(client.waitForMainPage());
    const qint64 pid = client.tarvik.pid();
    QVERIFY(waitUntil(
            [&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(itemService(pid)).value(); },
            30000));

    // The panel of a session whose autostart entries ran before it: 10 s after Tarvik.
    QTest::qWait(int(qMax<qint64>(0, 10000 - sinceStart.elapsed())));
    QVERIFY(m_panel.startTray());
    QVERIFY2(waitUntil([&] { return itemRegistered(pid); }, 15000), qPrintable(registeredItems().join(' ')));
    screenshot(QStringLiteral("late"));

    // The panel restarts: its new watcher gets the icon again.
    m_panel.stopTray();
    QVERIFY(waitUntil([] { return !watcherOnBus(); }, 10000));
    QVERIFY(m_panel.startTray());
    QVERIFY2(waitUntil([&] { return itemRegistered(pid); }, 15000), qPrintable(registeredItems().join(' ')));
    QCOMPARE(registeredItems().filter(QString::number(pid)).size(), 1);

    // With a tray, closing the window hides it, and a click on the icon brings it back.
    // The watcher lists the icon a moment before Tarvik has the answer; a window closed in
    // that moment is minimised, so it is closed again until it hides.
    QElapsedTimer closing;
    const bool hidden = waitUntil(
            [&] {
                if (m_sway.windowOf(pid).isEmpty())
                    return true;
                if (!closing.isValid() || closing.elapsed() >= 1000) {
                    m_sway.message({QStringLiteral("[pid=%1]").arg(pid), QStringLiteral("kill")});
                    closing.restart();
                }
                return false;
            },
            15000);
    QVERIFY2(hidden, QJsonDocument(m_sway.windowOf(pid)).toJson().constData());
    // What waybar calls at a left click on the icon.
    QDBusMessage activate
            = QDBusMessage::createMethodCall(itemService(pid), QStringLiteral("/StatusNotifierItem"),
                                             QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    activate << 640 << 10;
    QCOMPARE(QDBusConnection::sessionBus().call(activate, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    QVERIFY2(waitUntil([&] { return m_sway.windowOf(pid).value(QLatin1String("focused")).toBool(); }, 15000),
             m_sway.message({QStringLiteral("-t"), QStringLiteral("get_tree")}).constData());

    // The menu, as the panel reads it, and a click on 退出 from there.
    const auto menu = trayMenu(pid);
    QVERIFY(menu);
    QStringList labels;
    int quitId = -1;
    for (const DBusMenuEntry &entry : menu->children) {
        labels << (entry.type() == QLatin1String("separator") ? QStringLiteral("-") : entry.label());
        if (entry.label() == QStringLiteral("退出"))
            quitId = entry.id;
    }
    QCOMPARE(labels,
             (QStringList {QStringLiteral("显示主窗口"), QStringLiteral("最近通知"), QStringLiteral("转到最新提醒"),
                           QStringLiteral("下载"), QStringLiteral("-"), QStringLiteral("隐藏菜单栏"),
                           QStringLiteral("设置"), QStringLiteral("检查版本"), QStringLiteral("退出")}));
    QDBusMessage click
            = QDBusMessage::createMethodCall(itemService(pid), QStringLiteral("/MenuBar"),
                                             QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
    click << quitId << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << uint(0);
    QCOMPARE(QDBusConnection::sessionBus().call(click, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    QVERIFY(client.tarvik.waitForExit(30000));
    QCOMPARE(client.tarvik.exitCode(), 0);
    QVERIFY(waitUntil([&] { return !itemRegistered(pid); }, 10000));
}

void E2eSwayTray::balloonClickThroughTheNotificationServer()
{
    if (!watcherOnBus())
        QVERIFY(m_panel.startTray());
    ClientUnderTest client;
    QVERIFY(client.startService());
    m_sway.addClientEnvironment(client.tarvik);
    QVERIFY(client.tarvik.start(client.service.baseUrl()));
    QVERIFY(client.waitForMainPage());
    const qint64 pid = client.tarvik.pid();
    // A tray on the bus from the start: the icon registers at once, and only ours.
    QVERIFY2(waitUntil([&] { return itemRegistered(pid); }, 30000), qPrintable(registeredItems().join(' ')));
    QCOMPARE(registeredItems().size(), 1);

    const QString raw = notice(QStringLiteral("产品评审"));
    QVERIFY(client.service.callSlot(QStringLiteral("/"), QStringLiteral("sendMsgFromHtml(QString)"), {raw}));
    QVERIFY2(waitUntil([&] { return m_panel.makoctl({QStringLiteral("list")}).contains("产品评审"); }, 15000),
             m_panel.makoctl({QStringLiteral("list")}).constData());
    screenshot(QStringLiteral("balloon"));
    QVERIFY(!m_panel.makoctl({QStringLiteral("invoke")}).isEmpty());
    // The page is told of the clicked notice, once.
    QStringList shown;
    QVERIFY(waitUntil(
            [&] {
                shown += shownNotices(client);
                return !shown.isEmpty();
            },
            15000));
    QCOMPARE(shown, QStringList {showMsgSignal(raw)});
}

int main(int argc, char **argv)
{
    // The private /tmp first, once: the session bus's socket is made in it, and the program
    // runs again on that bus.
    const char kPrivateTmp[] = "TARVIK_TEST_SWAY_PRIVATE_TMP";
    if (!qEnvironmentVariableIsSet(kPrivateTmp))
        qputenv(kPrivateTmp, ::geteuid() == 0 && SwayDesktop::enterPrivateTmp() ? "1" : "0");
    runOnPrivateSessionBus(argv);
    E2eSwayTray::s_privateTmp = qgetenv(kPrivateTmp) == "1";
    QCoreApplication app(argc, argv);
    E2eSwayTray test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_sway_tray.moc"
