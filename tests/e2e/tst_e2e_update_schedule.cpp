// The built client's manifest requests over two starts: the first start ever asks at once and
// keeps the manifest with its validators; the next start asks a moment later, and only whether
// it changed, which the service answers with 304 and no body.
#include "ClientUnderTest.h"
#include "Tools.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSettings>
#include <QtTest>

class E2eUpdateSchedule : public QObject
{
    Q_OBJECT
private slots:
    void nextStartAsksOnlyWhetherItChanged();
};

void E2eUpdateSchedule::nextStartAsksOnlyWhetherItChanged()
{
    ClientUnderTest client;
    QVERIFY(client.service.setManifestScenario(QStringLiteral("demo")));
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    const std::optional<PageEvent> first = client.service.waitForEvent(QStringLiteral("manifest:request"), 60000);
    QVERIFY(first);
    QCOMPARE(first->args.at(1).toInt(), 200);
    QCOMPARE(first->args.at(2).toObject(), QJsonObject());
    QString etag;
    QVERIFY(waitUntil(
            [&] {
                QSettings store(client.home.settingsFile(), QSettings::IniFormat);
                etag = store.value(QStringLiteral("SoftwareUpdateSettings/manifestETag")).toString();
                return !etag.isEmpty();
            },
            15000, 100));
    QVERIFY(client.tarvik.quitFromTrayMenu());
    QVERIFY(client.tarvik.waitForExit(30000));

    const int before = first->id;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QVERIFY(client.startClient());
    const auto later = [&](const PageEvent &event) { return event.id > before; };
    // The check waits a random moment of up to two minutes after the first page.
    const std::optional<PageEvent> second
            = client.service.waitForEvent(QStringLiteral("manifest:request"), 180000, later);
    QVERIFY(second);
    qInfo("the second start asked %lld ms after it began", sinceStart.elapsed());
    QCOMPARE(second->args.at(1).toInt(), 304);
    QCOMPARE(second->args.at(2).toObject().value(QStringLiteral("If-None-Match")).toString(), etag);
    int requests = 0;
    for (const PageEvent &event : client.service.events(before))
        requests += event.name == QLatin1String("manifest:request");
    QCOMPARE(requests, 1);
    QVERIFY(client.tarvik.quitFromTrayMenu());
}

QTEST_MAIN(E2eUpdateSchedule)
#include "tst_e2e_update_schedule.moc"
