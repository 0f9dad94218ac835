/*
 * Waits for the schedule's next due time in short single-shot steps and emits due() when it
 * arrives. rearm() notes both clocks and starts a step; look() ends it, reports any sleep to the
 * schedule, then either arms again or plans the next check and signals. Nothing is armed before
 * start().
 */
#include "CheckTimer.h"

#include <QRandomGenerator>
#include <QTimer>

#include <time.h>

namespace {
// Clocks that one look reads a moment apart differ a little anyway.
constexpr qint64 kClockSlackMs = 1000;

qint64 clockMs(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
} // namespace

CheckTimer::CheckTimer(QObject *parent)
    : CheckTimer(
            &CheckTimer::bootClockMs, &CheckTimer::awakeClockMs,
            [] { return QRandomGenerator::global()->generateDouble(); }, parent)
{ }

// m_bootClock is declared before m_schedule, so it copies bootClock before the move empties it.
CheckTimer::CheckTimer(CheckSchedule::Clock bootClock, CheckSchedule::Clock awakeClock, CheckSchedule::Random random,
                       QObject *parent)
    : QObject(parent), m_bootClock(bootClock), m_awakeClock(std::move(awakeClock)),
      m_schedule(std::move(bootClock), std::move(random)), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer, &QTimer::timeout, this, &CheckTimer::look);
}

qint64 CheckTimer::bootClockMs() { return clockMs(CLOCK_BOOTTIME); }
qint64 CheckTimer::awakeClockMs() { return clockMs(CLOCK_MONOTONIC); }

void CheckTimer::start(bool manifestStored)
{
    m_schedule.planStart(manifestStored);
    m_started = true;
    rearm();
}

void CheckTimer::rearm()
{
    if (!m_started)
        return;
    m_bootAtLook = m_bootClock();
    m_awakeAtLook = m_awakeClock();
    // The cap applies before the cast to int: 7200000 ms until due arms 300000.
    m_timer->start(int(qMin<qint64>(m_schedule.msUntilDue(), kWakeWatchMs)));
}

bool CheckTimer::isRunning() const { return m_timer->isActive(); }

int CheckTimer::armedMs() const { return m_timer->interval(); }

void CheckTimer::look()
{
    // Boot clock 900000 ms further, awake clock 300000: 600000 ms asleep.
    const qint64 slept = (m_bootClock() - m_bootAtLook) - (m_awakeClock() - m_awakeAtLook);
    if (slept > kClockSlackMs)
        m_schedule.wokeAfter(slept);
    if (!m_schedule.isDue()) {
        rearm();
        return;
    }
    // The next due time is planned before the check runs, whether or not it can run.
    m_schedule.checkStarted();
    // Armed before due(), so receivers find the timer running.
    rearm();
    emit due();
}
