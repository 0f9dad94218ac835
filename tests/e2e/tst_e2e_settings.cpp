// The settings window of the running client, used from the keyboard as a person would: what
// Confirm stores, and the settings that act at their next use.
#include "ClientUnderTest.h"
#include "Tools.h"

#include <QJsonObject>
#include <QSettings>
#include <QtTest>

namespace {

// Drives a running client through its settings window by keyboard alone and checks both what lands
// in the INI file and what the client does next. Each test starts its own client, and
// changeInSettingsWindow() then opens the window, sends the keys and confirms with Return.
// stored() reads the saved value from outside the client, and the test then triggers the behaviour
// the setting governs. Two tests first record how the client acts under the old value, so the
// later check shows a change and not a feature that was off all along.
const QString kSettingsTitle = QStringLiteral("系统设置");

// Tab pressed count times, then space: ticks or clears the count-th control of the page.
QStringList toggleNth(int count)
{
    // Counting starts at the page list, which holds the focus: toggleNth(3) gives Tab, Tab, Tab,
    // space and so lands on the third control. A control added, removed or reordered on the page
    // shifts the counts used in the tests below.
    QStringList keys;
    for (int i = 0; i < count; ++i)
        keys << QStringLiteral("Tab");
    return keys << QStringLiteral("space");
}

// Opens 设置 with Ctrl+S, types keys into the window (the page list has the focus at first),
// and waits until Return (确定) has closed it.
bool changeInSettingsWindow(ClientUnderTest &client, const QStringList &keys)
{
    if (!xwin::pressKeys(client.window, QStringLiteral("ctrl+s")))
        return false;
    // A window may exist before it is mapped, and keys sent that early could be lost, so finding
    // the title is followed by a wait until the window is viewable.
    const xwin::Window settings = client.tarvik.waitForWindow(kSettingsTitle, 15000);
    if (settings == 0 || !waitUntil([&] { return xwin::isViewable(settings); }, 15000))
        return false;
    // Return goes last, in the same loop, so a failed key press ends the attempt before anything
    // is confirmed.
    for (const QString &key : keys + QStringList {QStringLiteral("Return")})
        if (!xwin::pressKeys(settings, key))
            return false;
    // Closing may destroy the window or just hide it, and either one counts as closed. Waiting for
    // this also keeps a caller from reading the settings file while the window is still open.
    return waitUntil(
            [&] { return client.tarvik.waitForWindow(kSettingsTitle, 100) == 0 || !xwin::isViewable(settings); },
            15000);
}

// A new QSettings for each call reads the file as the client left it. The INI format hands
// booleans back as text, which is why callers compare with "true" or "false" strings; a key that
// was never written gives an invalid QVariant and fails such a comparison.
QVariant stored(const ClientUnderTest &client, const QString &key)
{
    return QSettings(client.home.settingsFile(), QSettings::IniFormat).value(key);
}

// The total since the client started, not since the last call. The searched text has the category
// in front, so it depends on the logging rule and message pattern that the notice test sets.
int soundsStarted(const TarvikProcess &tarvik) { return tarvik.output().count("tarvik.notice: sound started"); }

// The title goes into the JSON text unescaped, so it must hold no quotes or backslashes.
bool sendNotice(ClientUnderTest &client, const QString &title)
{
    return client.service.callSlot(QStringLiteral("/"), QStringLiteral("sendMsgFromHtml(QString)"),
                                   {QStringLiteral("{\"title\":\"%1\",\"content\":\"x\"}").arg(title)});
}

// Matches compact JSON in the client's output, with no space after the colon.
bool balloonShown(const TarvikProcess &tarvik, const QString &title)
{
    return tarvik.output().contains(QStringLiteral("\"title\":\"%1\"").arg(title).toUtf8());
}

} // namespace

class E2eSettings : public QObject
{
    Q_OBJECT
private slots:
    void exitOnCloseQuitsAtTheNextClose();
    void noticeSoundOffSilencesTheNextNotice();
    void savingPasswordsOffAtTheNextLoad();
};

void E2eSettings::exitOnCloseQuitsAtTheNextClose()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    // 关闭主窗口时退出软件 is the seventh box of the first page.
    QVERIFY(changeInSettingsWindow(client, toggleNth(7)));
    // The one toggle has to end in "true", so this also proves that the box was clear at first and
    // that seven Tabs reached the right one.
    QCOMPARE(stored(client, QStringLiteral("GeneralSettings/isQuitWhenClose")), QVariant(QStringLiteral("true")));

    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("alt+F4")));
    QVERIFY(client.tarvik.waitForExit(30000));
    QCOMPARE(client.tarvik.exitCode(), 0);
}

void E2eSettings::noticeSoundOffSilencesTheNextNotice()
{
    ClientUnderTest client;
    // The environment is fixed when a process starts, so both variables have to be set before
    // startClient().
    client.tarvik.setEnv(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarvik.notice.info=true"));
    client.tarvik.setEnv(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    QVERIFY(client.tarvik.waitForTrayIcon());
    QVERIFY(sendNotice(client, QStringLiteral("before")));
    QVERIFY(waitUntil([&] { return soundsStarted(client.tarvik) == 1; }, 15000));

    // 启用消息通知声音 is the third box of the first page.
    QVERIFY(changeInSettingsWindow(client, toggleNth(3)));
    QCOMPARE(stored(client, QStringLiteral("GeneralSettings/isSysNoticeVoice")), QVariant(QStringLiteral("false")));
    QVERIFY(sendNotice(client, QStringLiteral("after")));
    // The notice's own trace in the output proves that it arrived; without it, a lost notice would
    // pass as a silent one.
    QVERIFY(waitUntil([&] { return balloonShown(client.tarvik, QStringLiteral("after")); }, 15000));
    // Leaves a late sound time to start. The count then has to stay at 1, the sound of the first
    // notice.
    QTest::qWait(500);
    QCOMPARE(soundsStarted(client.tarvik), 1);
}

void E2eSettings::savingPasswordsOffAtTheNextLoad()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    auto login = client.openPage(client.mainPage, QStringLiteral("/login"));
    QVERIFY(login);
    // A login saved through the form, with "记住密码" ticked.
    const auto on = [&](QJsonObject command) {
        command.insert(QStringLiteral("clientId"), login->clientId);
        return client.service.runCommand(command);
    };
    QVERIFY(on({{"action", "fill"}, {"selector", "#telephone"}, {"value", "13800138000"}}));
    QVERIFY(on({{"action", "fill"}, {"selector", "#password"}, {"value", "pass-1"}}));
    QVERIFY(on({{"action", "check"}, {"selector", "#remember"}}));
    QVERIFY(on({{"action", "click"}, {"selector", "#login"}}));
    // The returned signals are not needed here; the round trip comes before the page is opened
    // again.
    client.signalsUntilRoundTrip(*login);

    const auto offered = [](const QStringList &signalList) {
        for (const QString &signal : signalList)
            if (signal.startsWith(QLatin1String("recvLoginInfoInHtml"))
                && signal.contains(QLatin1String("13800138000")))
                return true;
        return false;
    };
    // A fresh load gets its own event, and login must follow it because later calls address the
    // page through it.
    login = client.openPage(*login, QStringLiteral("/login"));
    QVERIFY(login);
    const QStringList before = client.signalsUntilRoundTrip(*login);
    QVERIFY2(offered(before) && before.contains(QStringLiteral("enableSaveLoginInfoInHtml(true)")),
             qPrintable(before.join(' ')));

    // 允许保存密码 is the first control of the last page, 其他.
    QVERIFY(changeInSettingsWindow(client, {QStringLiteral("End"), QStringLiteral("Tab"), QStringLiteral("space")}));
    QCOMPARE(stored(client, QStringLiteral("OtherSettings/allowSavePassword")), QVariant(QStringLiteral("false")));

    login = client.openPage(*login, QStringLiteral("/login"));
    QVERIFY(login);
    const QStringList after = client.signalsUntilRoundTrip(*login);
    // Both signs seen before the change must be gone: the saved login is not offered, and the page
    // is not told that saving is enabled.
    QVERIFY2(!offered(after) && !after.contains(QStringLiteral("enableSaveLoginInfoInHtml(true)")),
             qPrintable(after.join(' ')));
}

QTEST_GUILESS_MAIN(E2eSettings)
#include "tst_e2e_settings.moc"
