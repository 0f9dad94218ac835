#include "CheckTimer.h"

#include <QRandomGenerator>
#include <QTimer>

#include <time.h>

CheckTimer::CheckTimer(QObject *parent)
    : CheckTimer(
            &CheckTimer::bootClockMs, [] { return QRandomGenerator::global()->generateDouble(); }, parent)
{ }

CheckTimer::CheckTimer(CheckSchedule::Clock clock, CheckSchedule::Random random, QObject *parent)
    : QObject(parent), m_schedule(std::move(clock), std::move(random)), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer, &QTimer::timeout, this, &CheckTimer::look);
}

qint64 CheckTimer::bootClockMs()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void CheckTimer::start(bool manifestStored)
{
    m_schedule.planStart(manifestStored);
    m_started = true;
    rearm();
}

void CheckTimer::rearm()
{
    if (m_started)
        m_timer->start(int(qMin<qint64>(m_schedule.msUntilDue(), kWakeWatchMs)));
}

bool CheckTimer::isRunning() const { return m_timer->isActive(); }

int CheckTimer::armedMs() const { return m_timer->interval(); }

void CheckTimer::look()
{
    if (!m_schedule.isDue()) {
        rearm();
        return;
    }
    // The next due time is planned before the check runs, whether or not it can run.
    m_schedule.checkStarted();
    rearm();
    emit due();
}
