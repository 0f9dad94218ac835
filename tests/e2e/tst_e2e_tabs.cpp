// Pages that ask for a new window: a new tab in the tabbed modes, the engine's own pop-up otherwise.
#include "ClientUnderTest.h"
#include "Tools.h"

#include <QtTest>

class E2eTabs : public QObject
{
    Q_OBJECT
private slots:
    void newWindow_data();
    void newWindow();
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

void E2eTabs::newWindow_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("page"); // the page the new window loads; empty: none
    QTest::addColumn<QString>("title"); // of the new tab
    QTest::addColumn<bool>("isMultiTab");
    QTest::addColumn<bool>("isBowserMultiTab");
    QTest::addColumn<bool>("opensTab");

    const QString link = QStringLiteral("#link-blank");
    const QString page2 = QStringLiteral("/page2");
    const QString page2Title = QStringLiteral("第二页");
    QTest::newRow("link, mode 0: the engine's pop-up") << link << page2 << page2Title << false << false << false;
    QTest::newRow("link, mode 1: a new tab") << link << page2 << page2Title << true << false << true;
    QTest::newRow("link, mode 2: a new tab") << link << page2 << page2Title << false << true << true;
    // window.open(""): a pop-up that never navigates.
    const QString empty = QStringLiteral("#open-empty");
    const QString blank = QStringLiteral("about:blank");
    QTest::newRow("window.open(''), mode 0: the engine's pop-up")
            << empty << QString() << blank << false << false << false;
    QTest::newRow("window.open(''), mode 1: a new tab") << empty << QString() << blank << true << false << true;
}

void E2eTabs::newWindow()
{
    QFETCH(QString, selector);
    QFETCH(QString, page);
    QFETCH(QString, title);
    QFETCH(bool, isMultiTab);
    QFETCH(bool, isBowserMultiTab);
    QFETCH(bool, opensTab);

    ClientUnderTest client;
    QVERIFY(client.startService());
    client.home.writeWindowMode(isMultiTab, isBowserMultiTab);
    QVERIFY(client.startClient());
    const QList<xwin::Window> before = managedWindows(client.tarvik.pid());
    QVERIFY(before.contains(client.window));

    QVERIFY(client.service.runCommand({{QStringLiteral("clientId"), client.mainPage.clientId},
                                       {QStringLiteral("action"), QStringLiteral("click")},
                                       {QStringLiteral("selector"), selector}}));
    if (!page.isEmpty())
        QVERIFY2(client.service.waitForEvent(QStringLiteral("bridge:connected"), kLoadMs, onPage(page)),
                 "the linked page did not load");
    // A pop-up window shows within moments of its page; a tab shows none at all.
    const bool popup = waitUntil([&] { return managedWindows(client.tarvik.pid()).size() > before.size(); },
                                 opensTab ? 3000 : 15000);
    QCOMPARE(popup, !opensTab);
    // The new tab is the current one: its title is the window's.
    QCOMPARE(waitUntil([&] { return xwin::title(client.window) == title; }, opensTab ? 15000 : 3000), opensTab);
}

QTEST_GUILESS_MAIN(E2eTabs)
#include "tst_e2e_tabs.moc"
