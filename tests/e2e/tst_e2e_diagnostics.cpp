// The two diagnostic log categories: the start-up timeline and the report of live pop-ups,
// transports and sockets. Both are silent unless turned on.
#include "ClientUnderTest.h"
#include "Tools.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Runs the client once with both log categories on and once without turning them on, and judges it
// by what it prints. The logging environment is set before startClient, because Qt reads it as the
// client starts. With logging on, the captured output goes through the two expressions below:
// first the timeline up to the first load end, then the live counts before and after a page
// reload.
const QRegularExpression kStartupLine(QStringLiteral("^tarvik\\.startup: startup: \\+(\\d+\\.\\d) ms (.+)$"));
const QRegularExpression
        kLiveLine(QStringLiteral("^tarvik\\.live: live: pop-ups (\\d+), transports (\\d+), websockets (\\d+)$"));

QList<QRegularExpressionMatch> matchingLines(const TarvikProcess &tarvik, const QRegularExpression &pattern)
{
    // The whole output is scanned afresh on each call, so matches come oldest first: last() is the
    // newest line, and a growing size() means that a new line was printed.
    QList<QRegularExpressionMatch> matches;
    for (const QByteArray &raw : tarvik.output().split('\n')) {
        const auto match = pattern.match(QString::fromUtf8(raw.trimmed()));
        if (match.hasMatch())
            matches.append(match);
    }
    return matches;
}

} // namespace

class E2eDiagnosticsTest : public QObject
{
    Q_OBJECT
private slots:
    void timelineAndLiveObjectsWhenTurnedOn();
    void silentByDefault();
};

void E2eDiagnosticsTest::timelineAndLiveObjectsWhenTurnedOn()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    client.tarvik.setEnv(QStringLiteral("QT_LOGGING_RULES"),
                         QStringLiteral("tarvik.startup.info=true;tarvik.live.info=true"));
    // Both expressions are anchored at the category name, so each message has to be printed as
    // "category: message".
    client.tarvik.setEnv(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
    QVERIFY(client.startClient());

    // The steps from main to the first load end, on a clock that only goes forward.
    QVERIFY(waitUntil(
            [&] {
                // The emptiness check comes first because last() must not be called on an empty
                // list.
                const auto steps = matchingLines(client.tarvik, kStartupLine);
                return !steps.isEmpty() && steps.last().captured(2) == QLatin1String("first load end");
            },
            20000));
    const auto steps = matchingLines(client.tarvik, kStartupLine);
    QCOMPARE(steps.first().captured(2), QStringLiteral("main"));
    QStringList names;
    // Starting below zero lets a first step at 0.0 pass. Equal times pass too, since the log has
    // one decimal: 0.0, 12.3, 12.3 is fine, while 12.2 after 12.3 fails.
    double last = -1;
    for (const auto &step : steps) {
        names << step.captured(2);
        const double ms = step.captured(1).toDouble();
        QVERIFY2(ms >= last, qPrintable(step.captured(0)));
        last = ms;
    }
    // These must be present, in no particular order; only "main" as first and "first load end" as
    // last are pinned above.
    for (const char *name : {"application object", "engine context", "Browser", "main window", "event loop"})
        QVERIFY2(names.contains(QLatin1String(name)), qPrintable(names.join(QLatin1String(", "))));

    // One page, one transport on one socket; a reload replaces both.
    QVERIFY(waitUntil([&] { return !matchingLines(client.tarvik, kLiveLine).isEmpty(); }, 15000));
    QCOMPARE(matchingLines(client.tarvik, kLiveLine).last().captured(0),
             QStringLiteral("tarvik.live: live: pop-ups 0, transports 1, websockets 1"));

    // The id of the last event before the reload is the mark that separates the old page's events
    // from the new one's.
    const QList<PageEvent> before = client.service.events(0);
    const int lastEventBefore = before.isEmpty() ? 0 : before.last().id;
    QVERIFY(client.service.postCommand({{QStringLiteral("page"), QStringLiteral("/")},
                                        {QStringLiteral("action"), QStringLiteral("reload")}})
            > 0);
    // The first load sent this event as well, so a newer id and a different client id are both
    // required.
    QVERIFY(client.service.waitForEvent(QStringLiteral("bridge:connected"), 20000, [&](const PageEvent &event) {
        return event.id > lastEventBefore && event.page == QLatin1String("/")
               && event.clientId != client.mainPage.clientId;
    }));
    // Counted after the new page has connected: an older line could show the same numbers and
    // would prove nothing about the reload.
    const int linesBefore = matchingLines(client.tarvik, kLiveLine).size();
    QVERIFY(waitUntil([&] { return matchingLines(client.tarvik, kLiveLine).size() > linesBefore; }, 15000));
    QCOMPARE(matchingLines(client.tarvik, kLiveLine).last().captured(0),
             QStringLiteral("tarvik.live: live: pop-ups 0, transports 1, websockets 1"));
}

void E2eDiagnosticsTest::silentByDefault()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    client.tarvik.setEnv(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
    QVERIFY(client.startClient());
    // Longer than the live report's period.
    QTest::qWait(11000);
    const QByteArray output = client.tarvik.output();
    // A plain search for the category names also finds lines that the two expressions would not
    // match.
    QVERIFY2(!output.contains("tarvik.startup") && !output.contains("tarvik.live"), output.constData());
}

QTEST_GUILESS_MAIN(E2eDiagnosticsTest)
#include "tst_e2e_diagnostics.moc"
