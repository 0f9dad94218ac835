#pragma once

#include "CheckSchedule.h"

#include <QObject>

class QTimer;

// Runs a CheckSchedule on the event loop and says when a quiet check is due. A machine that
// sleeps stops the event loop's clock but not the schedule's (the boot-time clock, or the one
// given), so the timer wakes at least every few minutes to compare them: after a suspend the
// check that fell due comes once, soon after waking, not once for every interval missed.
class CheckTimer : public QObject
{
    Q_OBJECT
public:
    explicit CheckTimer(QObject *parent = nullptr);
    CheckTimer(CheckSchedule::Clock clock, CheckSchedule::Random random, QObject *parent = nullptr);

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

    // Milliseconds since boot, suspended time included.
    static qint64 bootClockMs();
    static constexpr int kWakeWatchMs = 5 * 60 * 1000;

signals:
    void due();

private:
    void look();

    CheckSchedule m_schedule;
    QTimer *m_timer;
    bool m_started = false;
};
