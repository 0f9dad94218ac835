// The tray menu's "最近通知": after a burst the notices that went by can still be opened, and
// the page is told as a pop-up's "查看详情" tells it.
#include "ClientUnderTest.h"
#include "Tools.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

QString notice(const QString &title, const QString &content)
{
    return QString::fromUtf8(
            QJsonDocument(QJsonObject {{QStringLiteral("title"), title}, {QStringLiteral("content"), content}})
                    .toJson(QJsonDocument::Compact));
}

bool keys(const QStringList &names)
{
    QStringList args {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")};
    return runTool(QStringLiteral("xdotool"), args + names).ok();
}

// Opens the tray menu and in it the submenu of recent notices, found as the entry that opens
// a submenu on Right (the tray menu grabs the keyboard); entry (from 1, the newest) is chosen.
bool openRecentNotice(ClientUnderTest &client, int entry)
{
    const xwin::Window icon = client.tarvik.waitForTrayIcon();
    if (icon == 0)
        return false;
    const auto viewable = [&] { return xwin::viewableWindowsOf(client.tarvik.pid()).size(); };
    const int before = viewable();
    if (!xwin::rightClick(icon) || !waitUntil([&] { return viewable() > before; }, 10000, 100))
        return false;
    const int menuOpen = viewable();
    for (int tries = 0; tries < 4; ++tries) {
        if (!keys({QStringLiteral("Down"), QStringLiteral("Right")}))
            return false;
        if (waitUntil([&] { return viewable() > menuOpen; }, 1000, 100)) {
            // The submenu opens with its first entry selected.
            QStringList choose;
            for (int i = 1; i < entry; ++i)
                choose << QStringLiteral("Down");
            return keys(choose << QStringLiteral("Return"));
        }
    }
    return false;
}

} // namespace

class E2eRecentNotices : public QObject
{
    Q_OBJECT
private slots:
    void burstOfFiveCanBeOpened_data();
    void burstOfFiveCanBeOpened();
};

void E2eRecentNotices::burstOfFiveCanBeOpened_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("sent"); // which of the burst it opens
    QTest::newRow("newest first") << 1 << 4;
    QTest::newRow("the oldest last") << 5 << 0;
    QTest::newRow("between") << 3 << 2;
}

void E2eRecentNotices::burstOfFiveCanBeOpened()
{
    QFETCH(int, entry);
    QFETCH(int, sent);

    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    QVERIFY(client.tarvik.waitForTrayIcon());

    QStringList burst;
    for (const QString &title : {QStringLiteral("整理周报"), QStringLiteral("团队晨会"), QStringLiteral("审阅合同"),
                                 QStringLiteral("提交报销"), QStringLiteral("产品评审")})
        burst << notice(title, QStringLiteral("今天 17:00"));
    for (const QString &text : qAsConst(burst))
        QVERIFY(client.service.callSlot(QStringLiteral("/"), QStringLiteral("sendMsgFromHtml(QString)"), {text}));
    // Their balloons replace each other; let the last one go before the menu opens.
    QTest::qWait(4000);
    QCOMPARE(shownNotices(client), QStringList());

    QVERIFY(openRecentNotice(client, entry));
    QTRY_COMPARE_WITH_TIMEOUT(shownNotices(client), QStringList {showMsgSignal(burst.at(sent))}, 15000);
}

QTEST_GUILESS_MAIN(E2eRecentNotices)
#include "tst_e2e_recent_notices.moc"
