#include "CheckSchedule.h"

#include <QDateTime>
#include <QLocale>

#include <climits>
#include <cmath>

CheckSchedule::CheckSchedule(Clock clock, Random random, const Rules &rules)
    : m_clock(std::move(clock)), m_random(std::move(random)), m_rules(rules)
{
    m_lastCheckAt = m_clock();
    m_dueAt = m_lastCheckAt;
}

qint64 CheckSchedule::jitteredIntervalMs()
{
    const double factor = 1.0 + m_rules.intervalJitter * (2.0 * m_random() - 1.0);
    return qMax<qint64>(1000, qint64(std::llround(double(m_intervalSeconds) * 1000.0 * factor)));
}

void CheckSchedule::planStart(bool manifestStored)
{
    m_lastCheckAt = m_clock();
    m_dueAt = m_lastCheckAt;
    if (manifestStored)
        m_dueAt += qint64(m_random() * double(m_rules.maxStartDelayMs));
}

void CheckSchedule::wokeAfter(qint64 sleptMs)
{
    if (sleptMs < m_rules.minSleepMs || isBackingOff())
        return;
    // Also when the check fell due while asleep: a fleet wakes together in the morning.
    m_dueAt = m_clock() + qint64(m_random() * double(m_rules.maxStartDelayMs));
}

void CheckSchedule::setIntervalSeconds(int seconds)
{
    if (seconds < 1 || seconds == m_intervalSeconds)
        return;
    m_intervalSeconds = seconds;
    // A back-off keeps its own time; the interval takes over when it ends.
    if (!isBackingOff())
        m_dueAt = m_lastCheckAt + jitteredIntervalMs();
}

void CheckSchedule::checkStarted()
{
    m_lastCheckAt = m_clock();
    if (!isBackingOff() || m_dueAt <= m_lastCheckAt)
        m_dueAt = m_lastCheckAt + jitteredIntervalMs();
}

void CheckSchedule::checkSucceeded()
{
    if (m_refusals == 0)
        return;
    m_refusals = 0;
    m_dueAt = m_lastCheckAt + jitteredIntervalMs();
}

void CheckSchedule::checkRefused(std::optional<qint64> retryAfterMs)
{
    // The window doubles from the first back-off up to the cap; the wait is drawn from its
    // upper half, so that clients refused together do not come back together.
    const int doublings = qMin(m_refusals, 30);
    const double window
            = qMin(double(m_rules.firstBackOffMs) * std::ldexp(1.0, doublings), double(m_rules.maxBackOffMs));
    qint64 wait = qint64(window * (0.5 + 0.5 * m_random()));
    if (retryAfterMs)
        wait = qMax(wait, *retryAfterMs);
    // Also a service's wish has the cap: a wrong clock or header must not stop the checks for days.
    wait = qBound<qint64>(0, wait, m_rules.maxBackOffMs);
    ++m_refusals;
    m_dueAt = m_clock() + wait;
}

bool takesStagedOffer(double rollout, double installationNumber, bool forced)
{
    return forced || installationNumber < rollout;
}

std::optional<qint64> retryAfterMs(const QByteArray &header, const QDateTime &now)
{
    const QByteArray text = header.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const qint64 seconds = text.toLongLong(&isNumber);
    if (isNumber)
        return seconds < 0 ? std::nullopt : std::optional<qint64>(qMin<qint64>(seconds, INT_MAX) * 1000);
    // An HTTP date: IMF-fixdate, as RFC 9110 asks senders to write it.
    QDateTime date
            = QLocale::c().toDateTime(QString::fromLatin1(text), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!date.isValid())
        return std::nullopt;
    date.setTimeSpec(Qt::UTC);
    return qMax<qint64>(0, now.msecsTo(date));
}
