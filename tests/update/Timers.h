#pragma once

// The client's fixed waits (the manifest's 20 s deadline, the forced update's 10 s box, the
// check timer) are not sat out: a test finds the timer, checks its interval and that it
// runs, and delivers its timer event now, as the event loop does once the timer is due.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QList>
#include <QTimer>
#include <QTimerEvent>

struct RunningTimer
{
    QObject *object = nullptr; // the object that receives the timer event
    int id = 0;
    int intervalMs = 0;
    // Until it is due, as the event dispatcher has it.
    int remainingMs() const { return QAbstractEventDispatcher::instance()->remainingTime(id); }
    // What the event loop does once it is due.
    void fireNow() const
    {
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
    }
};

// The timers that object itself started (startTimer).
inline QList<RunningTimer> timersOf(QObject *object)
{
    QList<RunningTimer> timers;
    for (const QAbstractEventDispatcher::TimerInfo &info :
         QAbstractEventDispatcher::instance()->registeredTimers(object))
        timers.append({object, info.timerId, info.interval});
    return timers;
}

// The running single-shot QTimer objects below root with that interval.
inline QList<RunningTimer> singleShotQTimersBelow(QObject *root, int intervalMs)
{
    QList<RunningTimer> timers;
    for (QTimer *timer : root->findChildren<QTimer *>())
        if (timer->isActive() && timer->isSingleShot() && timer->interval() == intervalMs)
            timers.append({timer, timer->timerId(), timer->interval()});
    return timers;
}

// The running timers of QTimer::singleShot(msec, receiver, slot) with that interval: Qt keeps
// each as a child of the event dispatcher.
inline QList<RunningTimer> staticSingleShotTimers(int intervalMs)
{
    QList<RunningTimer> timers;
    for (QObject *child : QAbstractEventDispatcher::instance()->children())
        for (const RunningTimer &timer : timersOf(child))
            if (timer.intervalMs == intervalMs)
                timers.append(timer);
    return timers;
}
