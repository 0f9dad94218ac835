// Links that ask for a new window: a new tab in the tabbed modes, the engine's own pop-up otherwise.
#include "ClientUnderTest.h"
#include "Tools.h"

#include <QtTest>

class E2eTabs : public QObject
{
    Q_OBJECT
private slots:
    void blankTargetLink_data();
    void blankTargetLink();
};

namespace {

const int kLoadMs = 60000;

// Viewable top-level windows of the process that the window manager manages.
QList<xwin::Window> managedWindows(qint64 pid)
{
    QList<xwin::Window> windows;
    for (xwin::Window window : xwin::viewableWindowsOf(pid)) {
        const QSize size = xwin::size(window);
        if (!xwin::isOverrideRedirect(window) && size.width() > 64 && size.height() > 64)
            windows.append(window);
    }
    return windows;
}

} // namespace

void E2eTabs::blankTargetLink_data()
{
    QTest::addColumn<bool>("isMultiTab");
    QTest::addColumn<bool>("isBowserMultiTab");
    QTest::addColumn<bool>("opensTab");

    QTest::newRow("mode 0: the engine's pop-up") << false << false << false;
    QTest::newRow("mode 1: a new tab") << true << false << true;
    QTest::newRow("mode 2: a new tab") << false << true << true;
}

void E2eTabs::blankTargetLink()
{
    QFETCH(bool, isMultiTab);
    QFETCH(bool, isBowserMultiTab);
    QFETCH(bool, opensTab);

    ClientUnderTest client;
    QVERIFY(client.startService());
    client.home.writeSettings(QStringLiteral("GeneralSettings"), QStringLiteral("isMultiTab"), isMultiTab);
    client.home.writeSettings(QStringLiteral("GeneralSettings"), QStringLiteral("isBowserMultiTab"), isBowserMultiTab);
    QVERIFY(client.startClient());
    const QList<xwin::Window> before = managedWindows(client.tarvik.pid());
    QVERIFY(before.contains(client.window));

    QVERIFY(client.service.runCommand({{QStringLiteral("clientId"), client.mainPage.clientId},
                                       {QStringLiteral("action"), QStringLiteral("click")},
                                       {QStringLiteral("selector"), QStringLiteral("#link-blank")}}));
    QVERIFY2(client.service.waitForEvent(QStringLiteral("bridge:connected"), kLoadMs, onPage(QStringLiteral("/page2"))),
             "the linked page did not load");
    // A pop-up window shows within moments of its page; a tab shows none at all.
    const bool popup = waitUntil([&] { return managedWindows(client.tarvik.pid()).size() > before.size(); },
                                 opensTab ? 3000 : 15000);
    QCOMPARE(popup, !opensTab);
    // The new tab is the current one: its title is the window's.
    const QString title = QStringLiteral("第二页");
    QCOMPARE(waitUntil([&] { return xwin::title(client.window) == title; }, opensTab ? 15000 : 3000), opensTab);
}

QTEST_GUILESS_MAIN(E2eTabs)
#include "tst_e2e_tabs.moc"
