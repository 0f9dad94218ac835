// The two global hotkeys of the settings following what is applied, on the test's X display.
#include "core/AppSettings.h"
#include "settings/GlobalHotkeys.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Applies settings to GlobalHotkeys and checks the result from two sides: what the object reports
// as registered or failed, and what happens when xdotool sends real key strokes through the X
// server. A stroke that matches a registered combination comes back as an activated signal, which
// a QSignalSpy counts. Each test creates its own GlobalHotkeys and calls apply() with settings
// that differ from the defaults in three fields. Several tests apply twice, because replacing
// earlier registrations is part of what is checked.
AppSettings settingsWith(const QString &openSoftware, const QString &quickSearch, bool enableQuickSearch)
{
    AppSettings settings;
    settings.openSoftware = openSoftware;
    settings.quickSearch = quickSearch;
    settings.enableQuickSearch = enableQuickSearch;
    return settings;
}

// Blocks until xdotool ends, and is false also when it cannot be started. The activation still has
// to arrive through the event loop, so callers wait on a spy afterwards.
bool press(const QString &keys)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

} // namespace

class GlobalHotkeysTest : public QObject
{
    Q_OBJECT
private slots:
    // A failure here makes QtTest skip the test functions, so a wrong platform shows up as one
    // clear message.
    void initTestCase() { QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X display"); }

    // The first three columns are the settings of the second apply(). Before it, open software
    // holds Ctrl+Alt+R and quick search is unchecked with Ctrl+Alt+S.
    void followsTheSettings_data()
    {
        QTest::addColumn<QString>("openSoftware");
        QTest::addColumn<QString>("quickSearch");
        QTest::addColumn<bool>("enableQuickSearch");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<int>("openActivations");
        QTest::addColumn<int>("searchActivations");

        QTest::newRow("quick search unchecked") << "Ctrl+Alt+R"
                                                << "Ctrl+Alt+S" << false << "ctrl+alt+s" << 0 << 0;
        QTest::newRow("quick search checked") << "Ctrl+Alt+R"
                                              << "Ctrl+Alt+S" << true << "ctrl+alt+s" << 0 << 1;
        QTest::newRow("open software") << "Ctrl+Alt+R"
                                       << "Ctrl+Alt+S" << true << "ctrl+alt+r" << 1 << 0;
        // Ctrl+Alt+R passes from open software to quick search within one apply(). The old
        // registration has to be released before the new one is made, or the object would collide
        // with itself and report a failure.
        QTest::newRow("keys swapped") << "Ctrl+Alt+S"
                                      << "Ctrl+Alt+R" << true << "ctrl+alt+r" << 0 << 1;
        // Ctrl+Alt+R was registered by the first apply(), so pressing it shows that an emptied
        // field gives up its old key.
        QTest::newRow("open software emptied") << ""
                                               << "Ctrl+Alt+S" << false << "ctrl+alt+r" << 0 << 0;
    }
    void followsTheSettings()
    {
        QFETCH(QString, openSoftware);
        QFETCH(QString, quickSearch);
        QFETCH(bool, enableQuickSearch);
        QFETCH(QString, pressed);
        QFETCH(int, openActivations);
        QFETCH(int, searchActivations);

        // Applied over the defaults, as a change in the settings window is.
        GlobalHotkeys hotkeys;
        QVERIFY(hotkeys.apply(settingsWith(QStringLiteral("Ctrl+Alt+R"), QStringLiteral("Ctrl+Alt+S"), false))
                        .isEmpty());
        QVERIFY(hotkeys.apply(settingsWith(openSoftware, quickSearch, enableQuickSearch)).isEmpty());
        QCOMPARE(hotkeys.isRegistered(GlobalHotkeys::OpenSoftware), !openSoftware.isEmpty());
        QCOMPARE(hotkeys.isRegistered(GlobalHotkeys::QuickSearch), enableQuickSearch);

        QSignalSpy open(&hotkeys, &GlobalHotkeys::openSoftwareActivated);
        QSignalSpy search(&hotkeys, &GlobalHotkeys::quickSearchActivated);
        QVERIFY(press(pressed));
        // Rows that expect an activation stop waiting at the first one. Rows that expect none have
        // nothing to wait for and allow a fixed 500 ms for a wrong one to turn up.
        if (openActivations + searchActivations > 0)
            QVERIFY(QTest::qWaitFor([&] { return open.count() + search.count() > 0; }, 5000));
        else
            QTest::qWait(500);
        QCOMPARE(open.count(), openActivations);
        QCOMPARE(search.count(), searchActivations);
    }

    // Suspending drops the registrations but not the settings: apply() still records new ones,
    // reports no failure and registers nothing until resumed.
    void suspendedWhileCapturing()
    {
        GlobalHotkeys hotkeys;
        QVERIFY(hotkeys.apply(settingsWith(QStringLiteral("Ctrl+Alt+R"), QStringLiteral("Ctrl+Alt+S"), true))
                        .isEmpty());
        hotkeys.setSuspended(true);
        QVERIFY(!hotkeys.isRegistered(GlobalHotkeys::OpenSoftware));
        QVERIFY(!hotkeys.isRegistered(GlobalHotkeys::QuickSearch));
        // What is applied meanwhile is registered on resuming.
        QVERIFY(hotkeys.apply(settingsWith(QStringLiteral("Ctrl+Alt+T"), QStringLiteral("Ctrl+Alt+S"), false))
                        .isEmpty());
        QVERIFY(!hotkeys.isRegistered(GlobalHotkeys::OpenSoftware));
        hotkeys.setSuspended(false);
        QVERIFY(hotkeys.isRegistered(GlobalHotkeys::OpenSoftware));
        // Quick search was on before the suspension and unchecked during it, so resuming follows
        // the latest settings and does not restore the earlier registrations.
        QVERIFY(!hotkeys.isRegistered(GlobalHotkeys::QuickSearch));
        QSignalSpy open(&hotkeys, &GlobalHotkeys::openSoftwareActivated);
        QVERIFY(press(QStringLiteral("ctrl+alt+t")));
        QVERIFY(open.wait(5000));
    }

    void unusableCombinationIsReported()
    {
        GlobalHotkeys hotkeys;
        // "Ctrl+A, B" is a sequence of two strokes, which a single key grab cannot express.
        const QList<GlobalHotkeys::Failure> failures
                = hotkeys.apply(settingsWith(QStringLiteral("Ctrl+Alt+R"), QStringLiteral("Ctrl+A, B"), true));
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.first().which, GlobalHotkeys::QuickSearch);
        QCOMPARE(failures.first().keys, QStringLiteral("Ctrl+A, B"));
        // Tells a combination that cannot be used at all from one that another program holds.
        QVERIFY(!failures.first().heldElsewhere);
        // One failing hotkey does not keep the other from being registered.
        QVERIFY(hotkeys.isRegistered(GlobalHotkeys::OpenSoftware));
        QVERIFY(GlobalHotkeys::failureText(failures).contains(QStringLiteral("快捷搜索")));
        // Unchecking it takes the failure away.
        QVERIFY(hotkeys.apply(settingsWith(QStringLiteral("Ctrl+Alt+R"), QStringLiteral("Ctrl+A, B"), false))
                        .isEmpty());
    }

    // Through Xwayland a grab would fire only while an X11 window has the keyboard; the
    // desktop's own settings bind keys there, and the user is told so instead of a conflict.
    void waylandSessionNamesTheDesktopsSettings_data()
    {
        // Each row sets one variable, as either alone has to be enough to recognise a Wayland
        // session. The test itself still runs on xcb.
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("WAYLAND_DISPLAY") << QByteArray("WAYLAND_DISPLAY") << QByteArray("wayland-1");
        QTest::newRow("XDG_SESSION_TYPE") << QByteArray("XDG_SESSION_TYPE") << QByteArray("wayland");
    }
    void waylandSessionNamesTheDesktopsSettings()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        qputenv(variable.constData(), value);
        GlobalHotkeys hotkeys;
        const QList<GlobalHotkeys::Failure> failures
                = hotkeys.apply(settingsWith(QStringLiteral("Ctrl+Alt+R"), QStringLiteral("Ctrl+Alt+S"), true));
        // Cleared before the first check, because a failing QCOMPARE returns at once and would
        // leave the variable set for the tests that follow.
        qunsetenv(variable.constData());

        // One failure for each hotkey, although both combinations are valid.
        QCOMPARE(failures.size(), 2);
        QVERIFY(!hotkeys.isRegistered(GlobalHotkeys::OpenSoftware));
        const QString text = GlobalHotkeys::failureText(failures);
        QVERIFY2(text.startsWith(QStringLiteral("在此桌面上需要在系统设置中设置快捷键…")), qPrintable(text));
        // The user binds these two command lines to keys in the desktop's settings, so the text
        // has to name both.
        QVERIFY2(text.contains(QStringLiteral(" --show")) && text.contains(QStringLiteral(" --quick-search")),
                 qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("占用")));
        // Nothing was taken from the X server: the combination still works for others.
        QSignalSpy open(&hotkeys, &GlobalHotkeys::openSoftwareActivated);
        QVERIFY(press(QStringLiteral("ctrl+alt+r")));
        // wait() gives false only after a full second without a signal.
        QVERIFY(!open.wait(1000));
    }
};

QTEST_MAIN(GlobalHotkeysTest)
#include "tst_global_hotkeys.moc"
