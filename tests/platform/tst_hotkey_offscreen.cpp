#include "hotkey/QHotkey.h"

#include <QGuiApplication>
#include <QtTest>

// Without X11 (here the offscreen platform) no hotkey can be registered.
class HotkeyOffscreenTest : public QObject
{
    Q_OBJECT

private slots:
    void notRegistered()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        QHotkey hotkey(QKeySequence(QStringLiteral("Ctrl+Alt+R")), true);
        QVERIFY(!hotkey.isRegistered());
        QVERIFY(!hotkey.setRegistered(true));
        QVERIFY(hotkey.setRegistered(false));
    }
};

QTEST_MAIN(HotkeyOffscreenTest)
#include "tst_hotkey_offscreen.moc"
