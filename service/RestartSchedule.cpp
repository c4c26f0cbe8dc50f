#include "service/RestartSchedule.h"

#include <algorithm>

#include "platform/Error.h"

namespace {

constexpr LONGLONG kDay = 24 * 60;

LONGLONG FloorDiv(LONGLONG a, LONGLONG b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

int SystemOffsetMinutes(UtcMinute minute) {
    const ULONGLONG ticks = static_cast<ULONGLONG>(minute) * kTicksPerMinute;
    FILETIME utcFile{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{}, local{};
    FILETIME localFile{};
    // The zone's rules for that year; a failure reads as UTC, never as an error.
    if (!::FileTimeToSystemTime(&utcFile, &utc) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !::SystemTimeToFileTime(&local, &localFile))
        return 0;
    const ULONGLONG localTicks = (ULONGLONG{localFile.dwHighDateTime} << 32) | localFile.dwLowDateTime;
    return static_cast<int>(static_cast<LONGLONG>(localTicks / kTicksPerMinute) - minute);
}

}  // namespace

RestartClock SystemRestartClock(RestartClock clock) {
    if (!clock.now)
        clock.now = [] {
            FILETIME now{};
            ::GetSystemTimeAsFileTime(&now);
            return (ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime;
        };
    if (!clock.offsetMinutes) clock.offsetMinutes = &SystemOffsetMinutes;
    if (!clock.arm)
        clock.arm = [](HANDLE timer, ULONGLONG dueTicks) {
            LARGE_INTEGER due{};
            due.QuadPart = static_cast<LONGLONG>(dueTicks);  // positive: absolute UTC
            plat::Win32Check(::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE),
                             L"SetWaitableTimer");
        };
    return clock;
}

RestartSchedule::RestartSchedule(std::vector<int> times, std::function<int(UtcMinute)> offsetMinutes,
                                 UtcMinute startUtc)
    : times_(std::move(times)),
      offset_(std::move(offsetMinutes)),
      start_(startUtc),
      doneThrough_(startUtc + offset_(startUtc)) {}

UtcMinute RestartSchedule::FirstReaching(LocalMinute local) const {
    // The offsets in force around it; a UTC minute that has the offset it
    // was read with is a real reading of the local time (two in a repeated
    // hour: the earlier one not before the start).
    const int offsets[] = {offset_(local - 2 * kDay), offset_(local), offset_(local + 2 * kDay)};
    std::optional<UtcMinute> first;
    for (const int o : offsets) {
        const UtcMinute u = local - o;
        if (u >= start_ && offset_(u) == o && (!first || u < *first)) first = u;
    }
    if (first) return *first;
    // In a gap the clock skipped: the first minute past it.
    const int most = *std::max_element(std::begin(offsets), std::end(offsets));
    const int least = *std::min_element(std::begin(offsets), std::end(offsets));
    for (UtcMinute u = std::max(start_, local - most); u <= local - least; ++u)
        if (u + offset_(u) >= local) return u;
    return std::max(start_, local - least);
}

LocalMinute RestartSchedule::NextAfter(LocalMinute after) const {
    const LONGLONG day = FloorDiv(after, kDay);
    const int minute = static_cast<int>(after - day * kDay);
    const auto next = std::upper_bound(times_.begin(), times_.end(), minute);
    return next != times_.end() ? day * kDay + *next : (day + 1) * kDay + times_.front();
}

std::optional<UtcMinute> RestartSchedule::NextDue() const {
    if (times_.empty()) return std::nullopt;
    return FirstReaching(NextAfter(doneThrough_));
}

bool RestartSchedule::TakeDue(UtcMinute nowUtc, int* taken) {
    if (times_.empty()) return false;
    // A clock set days ahead is one restart; the times before that are passed over.
    const LocalMinute nowLocal = nowUtc + offset_(nowUtc);
    const LocalMinute from = std::max(doneThrough_, nowLocal - 2 * kDay);
    bool due = false;
    for (LocalMinute next = NextAfter(from); FirstReaching(next) <= nowUtc; next = NextAfter(next)) {
        due = true;
        doneThrough_ = next;
    }
    if (due && taken) *taken = static_cast<int>(doneThrough_ - FloorDiv(doneThrough_, kDay) * kDay);
    return due;
}
