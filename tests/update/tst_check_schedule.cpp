// When the quiet checks are due, on a clock and with random numbers of the test's own: the
// spread start, the interval's jitter, the back-off and what a service's Retry-After asks, the
// wake after a suspend, and who takes a staged offer. The figures are worked out by hand.
#include "update/CheckSchedule.h"
#include "update/CheckTimer.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

// A clock that moves only when told to, and random numbers from a list (the last repeats).
struct Simulation
{
    qint64 now = 1000 * kDay;
    QList<double> randoms {0.5};
    CheckSchedule::Clock clock()
    {
        return [this] { return now; };
    }
    CheckSchedule::Random random()
    {
        return [this] { return randoms.size() > 1 ? randoms.takeFirst() : randoms.first(); };
    }
};

} // namespace

class TestCheckSchedule : public QObject
{
    Q_OBJECT
private slots:
    void startDelay_data();
    void startDelay();
    void intervalJitter_data();
    void intervalJitter();
    void newIntervalCountsFromTheLastCheck();
    void backOff_data();
    void backOff();
    void answerEndsTheBackOff();
    void retryAfterHeader_data();
    void retryAfterHeader();
    void wake_data();
    void wake();
    void stagedOffer_data();
    void stagedOffer();
};

void TestCheckSchedule::startDelay_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<double>("random");
    QTest::addColumn<qint64>("delayMs");
    QTest::newRow("first start ever") << false << 0.99 << qint64(0);
    QTest::newRow("stored, 0") << true << 0.0 << qint64(0);
    QTest::newRow("stored, 0.5") << true << 0.5 << qint64(60000);
    QTest::newRow("stored, 0.999") << true << 0.999 << qint64(119880);
}

void TestCheckSchedule::startDelay()
{
    QFETCH(bool, stored);
    QFETCH(double, random);
    QFETCH(qint64, delayMs);
    Simulation sim;
    sim.randoms = {random};
    CheckSchedule schedule(sim.clock(), sim.random());
    schedule.planStart(stored);
    QCOMPARE(schedule.msUntilDue(), delayMs);
}

void TestCheckSchedule::intervalJitter_data()
{
    QTest::addColumn<double>("random");
    QTest::addColumn<qint64>("nextMs");
    QTest::newRow("0: 10 % sooner") << 0.0 << qint64(77760) * 1000;
    QTest::newRow("0.5: the interval") << 0.5 << qint64(86400) * 1000;
    QTest::newRow("0.75: 5 % later") << 0.75 << qint64(90720) * 1000;
}

void TestCheckSchedule::intervalJitter()
{
    QFETCH(double, random);
    QFETCH(qint64, nextMs);
    Simulation sim;
    sim.randoms = {random};
    CheckSchedule schedule(sim.clock(), sim.random());
    schedule.planStart(false);
    schedule.checkStarted();
    sim.now += 5000;
    schedule.checkSucceeded();
    QCOMPARE(schedule.dueAt() - (sim.now - 5000), nextMs);
}

// A manifest's interval counts from the check that brought it, not from its answer.
void TestCheckSchedule::newIntervalCountsFromTheLastCheck()
{
    Simulation sim;
    CheckSchedule schedule(sim.clock(), sim.random());
    schedule.planStart(false);
    const qint64 checkAt = sim.now;
    schedule.checkStarted();
    sim.now += 3000;
    schedule.setIntervalSeconds(600);
    QCOMPARE(schedule.dueAt(), checkAt + 600 * 1000);
    schedule.setIntervalSeconds(0);
    QCOMPARE(schedule.intervalSeconds(), 600);
}

void TestCheckSchedule::backOff_data()
{
    QTest::addColumn<double>("random");
    QTest::addColumn<QList<qint64>>("waits"); // after each refusal in a row
    // The window: 1, 2, 4, … minutes up to 6 hours; the wait is its upper half.
    QTest::newRow("top of the window") << 0.999999
                                       << QList<qint64> {60000,   120000,  240000,   480000,   960000,  1920000,
                                                         3840000, 7680000, 15360000, 21600000, 21600000};
    QTest::newRow("bottom of the window") << 0.0 << QList<qint64> {30000,   60000,   120000,  240000,   480000,  960000,
                                                                   1920000, 3840000, 7680000, 10800000, 10800000};
}

void TestCheckSchedule::backOff()
{
    QFETCH(double, random);
    QFETCH(QList<qint64>, waits);
    Simulation sim;
    sim.randoms = {random};
    CheckSchedule schedule(sim.clock(), sim.random());
    schedule.planStart(false);
    for (int i = 0; i < waits.size(); ++i) {
        schedule.checkStarted();
        schedule.checkRefused(std::nullopt);
        QVERIFY2(qAbs(schedule.msUntilDue() - waits.at(i)) <= 1 + waits.at(i) / 100000,
                 qPrintable(QStringLiteral("refusal %1: %2").arg(i + 1).arg(schedule.msUntilDue())));
        sim.now = schedule.dueAt();
    }
    QCOMPARE(schedule.refusals(), waits.size());
}

// The service's wish counts when it is longer than the back-off, up to the cap; an answer
// ends the back-off, and the next check is an interval after the last one.
void TestCheckSchedule::answerEndsTheBackOff()
{
    Simulation sim;
    CheckSchedule schedule(sim.clock(), sim.random());
    schedule.planStart(false);
    schedule.checkStarted();
    schedule.checkRefused(qint64(600000));
    QCOMPARE(schedule.msUntilDue(), qint64(600000));
    schedule.checkStarted();
    schedule.checkRefused(qint64(10000)); // shorter than the back-off of 90 s
    QCOMPARE(schedule.msUntilDue(), qint64(90000));
    schedule.checkStarted();
    schedule.checkRefused(qint64(30) * kDay);
    QCOMPARE(schedule.msUntilDue(), 6 * kHour);
    // A manual check during the back-off leaves the back-off's time alone.
    sim.now += kHour;
    schedule.checkStarted();
    QCOMPARE(schedule.msUntilDue(), 5 * kHour);
    schedule.checkSucceeded();
    QVERIFY(!schedule.isBackingOff());
    QCOMPARE(schedule.msUntilDue(), kDay);
}

void TestCheckSchedule::retryAfterHeader_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<qint64>("waitMs"); // -1: none
    QTest::newRow("seconds") << QByteArray("120") << qint64(120000);
    QTest::newRow("zero") << QByteArray(" 0 ") << qint64(0);
    QTest::newRow("date two minutes on") << QByteArray("Mon, 04 Jan 2027 09:02:00 GMT") << qint64(120000);
    QTest::newRow("date in the past") << QByteArray("Mon, 04 Jan 2027 08:00:00 GMT") << qint64(0);
    QTest::newRow("negative") << QByteArray("-5") << qint64(-1);
    QTest::newRow("fraction") << QByteArray("1.5") << qint64(-1);
    QTest::newRow("not a date") << QByteArray("soon") << qint64(-1);
    QTest::newRow("absent") << QByteArray() << qint64(-1);
}

void TestCheckSchedule::retryAfterHeader()
{
    QFETCH(QByteArray, header);
    QFETCH(qint64, waitMs);
    const QDateTime now(QDate(2027, 1, 4), QTime(9, 0), Qt::UTC);
    const std::optional<qint64> wait = retryAfterMs(header, now);
    QCOMPARE(wait.value_or(-1), waitMs);
}

// Both clocks move while awake; only the boot clock moves while asleep.
struct SleepingMachine : Simulation
{
    qint64 awake = 0;
    CheckSchedule::Clock awakeClock()
    {
        return [this] { return awake; };
    }
    void run(qint64 ms)
    {
        now += ms;
        awake += ms;
    }
    void sleep(qint64 ms) { now += ms; }
};

void TestCheckSchedule::wake_data()
{
    QTest::addColumn<qint64>("sleptMs");
    QTest::addColumn<qint64>("dueInMs"); // after the watch's first look on waking
    // Random 0.5: 60 s into the start delay.
    QTest::newRow("three days") << 3 * kDay << qint64(60000);
    QTest::newRow("a night") << 15 * kHour << qint64(60000);
    QTest::newRow("a nap") << 30 * kMinute << kDay - 30 * kMinute - CheckTimer::kWakeWatchMs;
}

// After a long sleep the watch's next look finds it, and one check follows soon after waking,
// the next an interval after that; a nap changes nothing.
void TestCheckSchedule::wake()
{
    QFETCH(qint64, sleptMs);
    QFETCH(qint64, dueInMs);
    SleepingMachine machine;
    CheckTimer timer(machine.clock(), machine.awakeClock(), machine.random());
    QSignalSpy due(&timer, &CheckTimer::due);
    timer.start(false);
    QVERIFY(due.wait(1000));
    QCOMPARE(timer.armedMs(), CheckTimer::kWakeWatchMs);
    QTimer *watch = timer.findChild<QTimer *>();
    QVERIFY(watch && watch->isActive());
    const auto look = [&] { QMetaObject::invokeMethod(watch, "timeout", Qt::DirectConnection); };

    machine.sleep(sleptMs);
    machine.run(CheckTimer::kWakeWatchMs);
    look();
    QCOMPARE(due.size(), 1);
    QCOMPARE(timer.schedule().msUntilDue(), dueInMs);
    if (dueInMs > CheckTimer::kWakeWatchMs)
        return;
    QCOMPARE(qint64(timer.armedMs()), dueInMs);
    machine.run(dueInMs);
    look();
    QCOMPARE(due.size(), 2);
    QCOMPARE(timer.schedule().msUntilDue(), kDay);
    machine.run(CheckTimer::kWakeWatchMs);
    look();
    QCOMPARE(due.size(), 2);
}

void TestCheckSchedule::stagedOffer_data()
{
    QTest::addColumn<double>("rollout");
    QTest::addColumn<double>("number");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<bool>("takes");
    QTest::newRow("below") << 0.25 << 0.2499 << false << true;
    QTest::newRow("at the edge") << 0.25 << 0.25 << false << false;
    QTest::newRow("above") << 0.25 << 0.8 << false << false;
    QTest::newRow("everyone") << 1.0 << 0.9999 << false << true;
    QTest::newRow("nobody") << 0.0 << 0.0 << false << false;
    QTest::newRow("forced") << 0.0 << 0.8 << true << true;
}

void TestCheckSchedule::stagedOffer()
{
    QFETCH(double, rollout);
    QFETCH(double, number);
    QFETCH(bool, forced);
    QFETCH(bool, takes);
    QCOMPARE(takesStagedOffer(rollout, number, forced), takes);
}

QTEST_GUILESS_MAIN(TestCheckSchedule)
#include "tst_check_schedule.moc"
