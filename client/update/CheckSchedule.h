#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <optional>

class QDateTime;

// When the next quiet version check is due, decided on a clock that is given (milliseconds
// that keep counting while the machine sleeps) and on random numbers that are given (uniform
// in [0, 1)), so that a simulated fleet runs the same decisions as the client. A fleet of
// clients must not ask at the same moment: the first check after a start waits a random
// moment when a manifest is known already, each interval varies a little, and a service that
// asks for rest (or cannot be reached) gets it, ever longer, until it answers.
class CheckSchedule
{
public:
    using Clock = std::function<qint64()>;
    using Random = std::function<double()>;

    // With the spreading switched off (zero delay and jitter) the schedule is the plain one: a
    // check at start and one each interval after it.
    struct Rules
    {
        qint64 maxStartDelayMs = 120 * 1000;
        double intervalJitter = 0.10;
        qint64 firstBackOffMs = 60 * 1000;
        qint64 maxBackOffMs = 6 * 60 * 60 * 1000;
        // A sleep this long counts as a new start; a shorter nap changes nothing.
        qint64 minSleepMs = 60 * 60 * 1000;
    };

    CheckSchedule(Clock clock, Random random, const Rules &rules);
    CheckSchedule(Clock clock, Random random) : CheckSchedule(std::move(clock), std::move(random), Rules()) { }

    // At start: at once when no manifest was ever read, else after a random part of the start
    // delay (the stored manifest applies meanwhile).
    void planStart(bool manifestStored);
    // The machine slept that long: after a night's sleep a check comes soon after waking, as at
    // a start with a manifest kept (once, however many intervals were missed), unless the
    // service asked for rest.
    void wokeAfter(qint64 sleptMs);
    // The manifest's interval; a new one counts from the last check.
    void setIntervalSeconds(int seconds);
    int intervalSeconds() const { return m_intervalSeconds; }

    // A check began (quiet or manual): the next one is an interval after it.
    void checkStarted();
    // The service answered (a manifest or "not modified"): the back-off is over.
    void checkSucceeded();
    // The service asked for rest (429, 503) or could not be reached; retryAfterMs is what it
    // asked for, if anything.
    void checkRefused(std::optional<qint64> retryAfterMs);

    qint64 dueAt() const { return m_dueAt; }
    bool isDue() const { return m_clock() >= m_dueAt; }
    qint64 msUntilDue() const { return qMax<qint64>(0, m_dueAt - m_clock()); }
    bool isBackingOff() const { return m_refusals > 0; }
    int refusals() const { return m_refusals; }
    qint64 now() const { return m_clock(); }

private:
    qint64 jitteredIntervalMs();

    Clock m_clock;
    Random m_random;
    Rules m_rules;
    int m_intervalSeconds = 86400;
    qint64 m_lastCheckAt = 0;
    qint64 m_dueAt = 0;
    int m_refusals = 0;
};

// Whether an installation takes an offer that the manifest gives to a fraction of the fleet:
// its own number (made once, in [0, 1)) must be below the fraction. A forced update is taken
// by all.
bool takesStagedOffer(double rollout, double installationNumber, bool forced);

// A Retry-After header's wait from now: whole seconds, or an HTTP date; empty when there is
// none or it does not read.
std::optional<qint64> retryAfterMs(const QByteArray &header, const QDateTime &now);
