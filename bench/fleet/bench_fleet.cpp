// 100,000 installations through four working days on a simulated clock, each deciding when it
// asks for the manifest with the client's own CheckSchedule and whether it takes a staged offer
// with takesStagedOffer. A new version is released at 9:00 on the second day with a rollout
// of 0.25. Run twice: with the plain schedule of the earlier client (a check at start, then
// one every 24 h of awake time, everyone takes the offer) and with the spread schedule, the wake
// check and the staged offer. Prints what the service sees: manifest requests per second and
// installer downloads per minute, and how long the eligible fleet takes to have the new version.
//
//   bench_fleet [installations] [seed]
#include "update/CheckSchedule.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <queue>
#include <random>
#include <vector>

namespace {

constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;
constexpr int kDays = 4;
constexpr qint64 kEnd = kDays * kDay;
constexpr qint64 kRelease = kDay + 9 * kHour;
constexpr double kRollout = 0.25;
// What the real timer adds: after a wake its watch looks within this, on the awake clock.
constexpr qint64 kWakeWatchMs = 5 * kMinute;

struct Installation
{
    double number = 0; // its own, for staged offers
    qint64 startOfDay = 0; // habit, in ms after midnight
    qint64 endOfDay = 0;
    bool suspends = false; // in the evening: suspend, else quit
    std::unique_ptr<CheckSchedule> schedule;
    qint64 awake = 0; // awake time before the current run
    qint64 awakeSince = 0;
    qint64 asleepSince = 0;
    bool running = false;
    bool asleep = false;
    bool updated = false;
    int generation = 0; // a due event of an earlier run is stale
};

enum class Kind { Start, Stop, Look, Due };

struct Event
{
    qint64 at;
    int id;
    Kind kind;
    int generation;
    bool operator>(const Event &other) const { return at > other.at; }
};

struct Figures
{
    int peakManifestPerSecond = 0;
    int p99ManifestPerSecond = 0; // over the release day's 08:00 to 10:00
    double meanManifestPerSecond = 0; // over the same window
    int peakDownloadsPerMinute = 0;
    int p99DownloadsPerMinute = 0; // over the minutes from the first download to the last
    qint64 downloads = 0;
    qint64 spreadMs = -1; // from the 1st to the 99th percentile of the downloads
    qint64 untilMostEligibleMs = -1; // until 99 % of the eligible installations have it
    int eligible = 0;
};

int percentile(std::vector<int> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(std::ceil(share * double(values.size()))) - 1)];
}

class Fleet
{
public:
    Fleet(int size, unsigned seed, bool spread, double suspendShare,
          const CheckSchedule::Rules &rules = CheckSchedule::Rules())
        : m_random(seed), m_spread(spread), m_rules(rules), m_installations(size)
    {
        std::uniform_real_distribution<double> unit(0, 1);
        std::normal_distribution<double> late(9.75 * kHour, 1.0 * kHour);
        std::normal_distribution<double> evening(17.75 * kHour, 40.0 * kMinute);
        for (Installation &inst : m_installations) {
            inst.number = unit(m_random);
            // Four in five start with the working day, between 8:55 and 9:05 (most near 9:00);
            // the rest later in the morning.
            if (unit(m_random) < 0.8)
                inst.startOfDay = 8 * kHour + 55 * kMinute + qint64((unit(m_random) + unit(m_random)) * 5 * kMinute);
            else
                inst.startOfDay = qBound<qint64>(7 * kHour, qint64(late(m_random)), 13 * kHour);
            inst.endOfDay = qBound<qint64>(15 * kHour, qint64(evening(m_random)), 21 * kHour);
            inst.suspends = unit(m_random) < suspendShare;
        }
        for (int id = 0; id < size; ++id) {
            for (int day = 0; day < kDays; ++day) {
                const qint64 base = day * kDay;
                const auto noise = [&] { return qint64((unit(m_random) - 0.5) * 6 * kMinute); };
                push(base + m_installations[id].startOfDay + noise(), id, Kind::Start);
                push(base + m_installations[id].endOfDay + noise(), id, Kind::Stop);
            }
        }
        m_manifestPerSecond.assign(size_t(kEnd / kSecond) + 1, 0);
        m_downloadsPerMinute.assign(size_t(kEnd / kMinute) + 1, 0);
    }

    Figures run()
    {
        while (!m_events.empty()) {
            const Event event = m_events.top();
            m_events.pop();
            if (event.at >= kEnd)
                break;
            m_now = event.at;
            handle(event);
        }
        return figures();
    }

private:
    void push(qint64 at, int id, Kind kind, int generation = 0) { m_events.push({at, id, kind, generation}); }
    double random() { return std::uniform_real_distribution<double>(0, 1)(m_random); }

    qint64 awakeClock(const Installation &inst) const
    {
        return inst.awake + (inst.running ? m_now - inst.awakeSince : 0);
    }

    // The schedule's clock: the earlier client's timer ran on the awake clock; the new one
    // counts the time asleep too.
    CheckSchedule::Clock clockOf(const Installation &inst)
    {
        if (m_spread)
            return [this] { return m_now; };
        return [this, &inst] { return awakeClock(inst); };
    }

    void pushDue(int id)
    {
        Installation &inst = m_installations[id];
        push(m_now + inst.schedule->msUntilDue(), id, Kind::Due, inst.generation);
    }

    void handle(const Event &event)
    {
        Installation &inst = m_installations[event.id];
        switch (event.kind) {
        case Kind::Start:
            if (inst.running)
                return;
            inst.running = true;
            inst.awakeSince = m_now;
            ++inst.generation;
            if (inst.asleep) {
                inst.asleep = false;
                if (m_spread)
                    push(m_now + qint64(random() * kWakeWatchMs), event.id, Kind::Look, inst.generation);
                else
                    pushDue(event.id);
                return;
            }
            inst.schedule = std::make_unique<CheckSchedule>(
                    clockOf(inst), [this] { return random(); },
                    m_spread ? m_rules : CheckSchedule::Rules {0, 0.0, 0, 0, 0});
            // The fleet ran before: every installation has a manifest kept.
            inst.schedule->planStart(true);
            pushDue(event.id);
            return;
        case Kind::Stop:
            if (!inst.running)
                return;
            inst.awake += m_now - inst.awakeSince;
            inst.running = false;
            ++inst.generation;
            if (inst.suspends) {
                inst.asleep = true;
                inst.asleepSince = m_now;
            } else {
                inst.schedule.reset();
            }
            return;
        case Kind::Look:
            if (event.generation != inst.generation || !inst.running)
                return;
            inst.schedule->wokeAfter(m_now - inst.asleepSince);
            pushDue(event.id);
            return;
        case Kind::Due:
            if (event.generation != inst.generation || !inst.running)
                return;
            if (!inst.schedule->isDue()) {
                pushDue(event.id);
                return;
            }
            check(event.id);
            return;
        }
    }

    void check(int id)
    {
        Installation &inst = m_installations[id];
        ++m_manifestPerSecond[size_t(m_now / kSecond)];
        inst.schedule->checkStarted();
        if (m_now >= kRelease && !inst.updated && (!m_spread || takesStagedOffer(kRollout, inst.number, false))) {
            inst.updated = true;
            ++m_downloadsPerMinute[size_t(m_now / kMinute)];
            m_downloadTimes.push_back(m_now);
        }
        inst.schedule->checkSucceeded();
        pushDue(id);
    }

    Figures figures() const
    {
        Figures f;
        const size_t from = size_t(kDay / kSecond);
        f.peakManifestPerSecond
                = *std::max_element(m_manifestPerSecond.begin() + long(from), m_manifestPerSecond.end());
        const auto busyFrom = m_manifestPerSecond.begin() + long((kDay + 8 * kHour) / kSecond);
        const std::vector<int> busy(busyFrom, busyFrom + 2 * 3600);
        f.p99ManifestPerSecond = percentile(busy, 0.99);
        qint64 sum = 0;
        for (int n : busy)
            sum += n;
        f.meanManifestPerSecond = double(sum) / double(busy.size());

        f.downloads = qint64(m_downloadTimes.size());
        f.peakDownloadsPerMinute = *std::max_element(m_downloadsPerMinute.begin(), m_downloadsPerMinute.end());
        std::vector<qint64> times = m_downloadTimes;
        std::sort(times.begin(), times.end());
        if (!times.empty()) {
            const auto first = m_downloadsPerMinute.begin() + long(times.front() / kMinute);
            const auto last = m_downloadsPerMinute.begin() + long(times.back() / kMinute) + 1;
            f.p99DownloadsPerMinute = percentile(std::vector<int>(first, last), 0.99);
            const auto at = [&](double share) {
                return times[std::min(times.size() - 1, size_t(share * double(times.size())))];
            };
            f.spreadMs = at(0.99) - at(0.01);
        }
        for (const Installation &inst : m_installations)
            if (!m_spread || takesStagedOffer(kRollout, inst.number, false))
                ++f.eligible;
        const size_t needed = size_t(std::ceil(0.99 * f.eligible));
        if (needed > 0 && times.size() >= needed)
            f.untilMostEligibleMs = times[needed - 1] - kRelease;
        return f;
    }

    std::mt19937_64 m_random;
    bool m_spread;
    CheckSchedule::Rules m_rules;
    std::vector<Installation> m_installations;
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> m_events;
    qint64 m_now = 0;
    std::vector<int> m_manifestPerSecond;
    std::vector<int> m_downloadsPerMinute;
    std::vector<qint64> m_downloadTimes;
};

QString hours(qint64 ms)
{
    return ms < 0 ? QStringLiteral("not within the %1 days").arg(kDays)
                  : QStringLiteral("%1 h").arg(double(ms) / double(kHour), 0, 'f', 2);
}

void print(const char *name, const Figures &f)
{
    std::printf("%s\n", name);
    std::printf("  manifest requests per second: peak %d, 99th percentile %d, mean %.1f (release day 08:00-10:00)\n",
                f.peakManifestPerSecond, f.p99ManifestPerSecond, f.meanManifestPerSecond);
    std::printf("  installer downloads per minute: peak %d, 99th percentile %d; %lld downloads, the middle 98 %% "
                "within %s\n",
                f.peakDownloadsPerMinute, f.p99DownloadsPerMinute, f.downloads, qPrintable(hours(f.spreadMs)));
    std::printf("  99 %% of the %d eligible installations have the new version %s after the release\n", f.eligible,
                qPrintable(hours(f.untilMostEligibleMs)));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int size = args.size() > 1 ? args.at(1).toInt() : 100000;
    const unsigned seed = args.size() > 2 ? args.at(2).toUInt() : 33u;
    if (size < 1) {
        std::fprintf(stderr, "usage: bench_fleet [installations] [seed]\n");
        return 2;
    }
    std::printf("%d installations, %d days, release at 09:00 of day 2 with a rollout of %.2f (seed %u)\n", size, kDays,
                kRollout, seed);
    // In the evening every client quits, or three in five machines are suspended instead.
    for (const double suspendShare : {0.0, 0.6}) {
        std::printf("\n== %.0f %% of the machines suspended in the evening, the rest shut down\n", suspendShare * 100);
        const Figures before = Fleet(size, seed, false, suspendShare).run();
        print("plain schedule (check at start and every 24 h awake, no rollout):", before);
        const Figures after = Fleet(size, seed, true, suspendShare).run();
        print("spread schedule (0-120 s start delay, +-10 % interval, wake check, rollout):", after);
        std::printf("peak manifest rate after/before: %.3f (goal <= 0.100)\n",
                    double(after.peakManifestPerSecond) / double(qMax(1, before.peakManifestPerSecond)));
        std::printf("peak installer downloads per minute after/before: %.3f\n",
                    double(after.peakDownloadsPerMinute) / double(qMax(1, before.peakDownloadsPerMinute)));
        // The start delay is what flattens a fleet that starts within ten minutes: how long
        // it would have to be.
        CheckSchedule::Rules longer;
        longer.maxStartDelayMs = 90 * kMinute;
        const Figures wider = Fleet(size, seed, true, suspendShare, longer).run();
        print("for comparison, the spread schedule with a 0-90 min start delay:", wider);
        std::printf("peak manifest rate with it/before: %.3f\n",
                    double(wider.peakManifestPerSecond) / double(qMax(1, before.peakManifestPerSecond)));
    }
    return 0;
}
