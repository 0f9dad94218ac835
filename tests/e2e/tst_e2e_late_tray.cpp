// A tray host that starts after Tarvik: the icon comes with it, and the notices from then on.
#include "ClientUnderTest.h"
#include "Tools.h"
#include "VirtualDesktop.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class E2eLateTray : public QObject
{
    Q_OBJECT
private slots:
    void trayHostAfterTarvik();
};

namespace {

QString notice(const QString &title)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject {{QStringLiteral("title"), title},
                                                        {QStringLiteral("content"), QStringLiteral("会议室 A302")}})
                                     .toJson(QJsonDocument::Compact));
}

bool sendNotice(ClientUnderTest &client, const QString &title)
{
    return client.service.callSlot(QStringLiteral("/"), QStringLiteral("sendMsgFromHtml(QString)"), {notice(title)});
}

// The titles of the balloons Tarvik logged ("tarvik.notice: balloon {json}").
QStringList balloonTitles(const TarvikProcess &tarvik)
{
    const QByteArray prefix("tarvik.notice: balloon ");
    QStringList titles;
    for (const QByteArray &line : tarvik.output().split('\n'))
        if (line.startsWith(prefix))
            titles << QJsonDocument::fromJson(line.mid(prefix.size()))
                              .object()
                              .value(QLatin1String("title"))
                              .toString();
    return titles;
}

// Qt shows the balloon as an override-redirect window of its own.
bool balloonShown(const TarvikProcess &tarvik)
{
    for (xwin::Window window : xwin::viewableWindowsOf(tarvik.pid()))
        if (xwin::isOverrideRedirect(window) && xwin::size(window).width() > 64)
            return true;
    return false;
}

} // namespace

void E2eLateTray::trayHostAfterTarvik()
{
    VirtualDesktop desktop;
    QVERIFY(desktop.start());

    ClientUnderTest client;
    QVERIFY(client.startService());
    client.tarvik.setEnv(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarvik.notice.info=true"));
    client.tarvik.setEnv(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
    QVERIFY(client.startClient());
    QCOMPARE(client.tarvik.waitForTrayIcon(3000), xwin::Window(0));
    // Without a tray a notice has nowhere to go.
    QVERIFY(sendNotice(client, QStringLiteral("没有托盘时")));

    QVERIFY(desktop.startTrayHost());
    QVERIFY2(client.tarvik.waitForTrayIcon(15000) != 0, "no tray icon after the tray host started");
    QVERIFY(sendNotice(client, QStringLiteral("托盘来了以后")));
    QVERIFY(waitUntil([&] { return !balloonTitles(client.tarvik).isEmpty(); }, 15000));
    QCOMPARE(balloonTitles(client.tarvik), QStringList {QStringLiteral("托盘来了以后")});
    QVERIFY(waitUntil([&] { return balloonShown(client.tarvik); }, 15000));

    // The icon came with its menu (opened once the balloon has gone).
    QVERIFY(waitUntil([&] { return !balloonShown(client.tarvik); }, 15000));
    QVERIFY(client.tarvik.quitFromTrayMenu());
    QVERIFY(client.tarvik.waitForExit(30000));
    QCOMPARE(client.tarvik.exitCode(), 0);
}

QTEST_GUILESS_MAIN(E2eLateTray)
#include "tst_e2e_late_tray.moc"
