#pragma once
// When the client is restarted by [Service] RestartAt: every day at each of
// its local times. Time is counted in whole minutes since 1601-01-01 UTC
// (a FILETIME divided by a minute); the local wall clock is that plus the
// zone's offset then.
//
// A local time skipped by the clock going forward falls due at the first
// minute after the gap; a local time that comes twice (the clock going
// back) falls due once, at its first coming. Each local date and time is
// taken once: the schedule keeps the last one taken, so a clock set back
// does not restart again for a time already done. The caller waits on a
// waitable timer set for NextDue's UTC instant and calls TakeDue when it
// fires (and whenever else it wakes); pure, no clock of its own.

#include <windows.h>

#include <functional>
#include <optional>
#include <vector>

using UtcMinute = LONGLONG;
using LocalMinute = LONGLONG;

constexpr ULONGLONG kTicksPerMinute = 60ULL * 10000000ULL;

// The zone the schedule reads local time in; tests play a zone with DST.
struct RestartClock {
    // The UTC time now, FILETIME ticks; empty: GetSystemTimeAsFileTime.
    std::function<ULONGLONG()> now;
    // Minutes to add to a UTC minute to get the local wall clock then;
    // empty: the system's time zone.
    std::function<int(UtcMinute)> offsetMinutes;
    // Arms the timer for a UTC instant in FILETIME ticks; empty: an absolute
    // SetWaitableTimer, which follows a change of the system clock.
    std::function<void(HANDLE timer, ULONGLONG dueTicks)> arm;
};

// The clock with every empty part filled with the system's.
RestartClock SystemRestartClock(RestartClock clock = {});

class RestartSchedule {
public:
    // `times`: minutes after midnight, ascending (ParseTimesOfDay). Times
    // before or at `startUtc` are done already: a service started at 10:00
    // waits for tomorrow's 03:00.
    RestartSchedule(std::vector<int> times, std::function<int(UtcMinute)> offsetMinutes,
                    UtcMinute startUtc);

    bool Empty() const { return times_.empty(); }
    // The UTC minute the next restart falls due at (maybe already past:
    // then at once); nothing when there are no times.
    std::optional<UtcMinute> NextDue() const;
    // Whether a restart is due at `nowUtc`; when it is, every time due by
    // then is done (one restart for several). `taken` gets the latest one's
    // minute after midnight.
    bool TakeDue(UtcMinute nowUtc, int* taken = nullptr);

private:
    // The first UTC minute whose local time is `local` or later.
    UtcMinute FirstReaching(LocalMinute local) const;
    // The first scheduled local minute after `after`.
    LocalMinute NextAfter(LocalMinute after) const;

    std::vector<int> times_;
    std::function<int(UtcMinute)> offset_;
    UtcMinute start_;
    LocalMinute doneThrough_;  // every scheduled local minute up to this one is done
};
