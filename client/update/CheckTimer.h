#pragma once

#include "CheckSchedule.h"

#include <QObject>

class QTimer;

// Runs a CheckSchedule on the event loop and says when a quiet check is due. A machine that
// sleeps stops the event loop's clock (monotonic) but not the schedule's (boot time), so the
// timer looks at least every few minutes and compares how far each went: what the boot clock
// went further is the time asleep, which the schedule is told. Comparing clocks needs no
// session bus or logind and sees every kind of sleep, also where no one announces it.
class CheckTimer : public QObject
{
    Q_OBJECT
public:
    explicit CheckTimer(QObject *parent = nullptr);
    // bootClock counts the time asleep, awakeClock does not.
    CheckTimer(CheckSchedule::Clock bootClock, CheckSchedule::Clock awakeClock, CheckSchedule::Random random,
               QObject *parent = nullptr);

    CheckSchedule &schedule() { return m_schedule; }
    const CheckSchedule &schedule() const { return m_schedule; }
    // Plans the first check and runs from now on.
    void start(bool manifestStored);
    // Arms the timer for the schedule's next due time, once started; after each change of the
    // schedule.
    void rearm();
    bool isRunning() const;
    // How long the event-loop timer waits before it looks again.
    int armedMs() const;

    // Milliseconds since boot, suspended time included, and without it.
    static qint64 bootClockMs();
    static qint64 awakeClockMs();
    static constexpr int kWakeWatchMs = 5 * 60 * 1000;

signals:
    void due();

private:
    void look();

    CheckSchedule::Clock m_bootClock;
    CheckSchedule::Clock m_awakeClock;
    qint64 m_bootAtLook = 0;
    qint64 m_awakeAtLook = 0;
    CheckSchedule m_schedule;
    QTimer *m_timer;
    bool m_started = false;
};
