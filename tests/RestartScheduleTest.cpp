// [Service] RestartAt: the list's reading and the days it falls due on, in a
// zone played by the test with its clock going forward in March and back in
// October (as central Europe's: 02:00 becomes 03:00 on 28 March 2027, 03:00
// becomes 02:00 on 31 October 2027, both at 01:00 UTC).

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "service/RestartSchedule.h"
#include "shared/TimesOfDay.h"

namespace {

// A wall-clock reading as the minute count the schedule uses.
LONGLONG Minute(int year, int month, int day, int hour, int minute) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    FILETIME f{};
    ::SystemTimeToFileTime(&t, &f);
    return static_cast<LONGLONG>(((ULONGLONG{f.dwHighDateTime} << 32) | f.dwLowDateTime) /
                                 kTicksPerMinute);
}

const UtcMinute kForward = Minute(2027, 3, 28, 1, 0), kBack = Minute(2027, 10, 31, 1, 0);

int EuropeOffset(UtcMinute utc) { return utc >= kForward && utc < kBack ? 120 : 60; }
int NoDst(UtcMinute) { return 180; }

// "2027-03-28 03:00 +2": the local reading and its offset in hours.
std::string LocalText(UtcMinute utc, int (*zone)(UtcMinute)) {
    const int offset = zone(utc);
    const ULONGLONG ticks = static_cast<ULONGLONG>(utc + offset) * kTicksPerMinute;
    FILETIME f{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME t{};
    ::FileTimeToSystemTime(&f, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u %+d", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, offset / 60);
    return text;
}

}  // namespace

TEST(RestartAt, ReadsAListOfTimesAndRefusesAnythingElse) {
    struct Case {
        const wchar_t* text;
        bool ok;
        std::vector<int> times;
    } cases[] = {
        {L"", true, {}},
        {L"   ", true, {}},
        {L"03:00", true, {180}},
        {L"3:05", true, {185}},
        {L"23:59, 00:00 ,12:30", true, {0, 750, 1439}},
        {L"03:00,03:00", true, {180}},
        {L"24:00", false, {}},
        {L"03:60", false, {}},
        {L"03:0", false, {}},
        {L"003:00", false, {}},
        {L"03.00", false, {}},
        {L"03:00,", false, {}},
        {L"03:00;04:00", false, {}},
        {L"-1:00", false, {}},
        {L"03:00 04:00", false, {}},
    };
    for (const Case& c : cases) {
        const auto times = ParseTimesOfDay(c.text);
        EXPECT_EQ(times.has_value(), c.ok) << testing::PrintToString(std::wstring(c.text));
        if (times && c.ok) {
            EXPECT_EQ(*times, c.times);
        }
    }
    EXPECT_EQ(TimeOfDayText(185), L"03:05");
    EXPECT_EQ(TimeOfDayText(0), L"00:00");
}

TEST(RestartAt, FallsDueOnceAtEachLocalTimeAcrossTheClockChanges) {
    struct Case {
        const char* name;
        std::vector<int> times;
        UtcMinute start;
        int (*zone)(UtcMinute);
        std::vector<std::string> wakes;  // each wake's local reading, one restart each
    } cases[] = {
        {"an ordinary day; started after the time, tomorrow first",
         {180},
         Minute(2027, 3, 1, 9, 0),
         &EuropeOffset,
         {"2027-03-02 03:00 +1", "2027-03-03 03:00 +1"}},
        {"two times a day",
         {180, 900},
         Minute(2027, 3, 1, 9, 0),
         &EuropeOffset,
         {"2027-03-01 15:00 +1", "2027-03-02 03:00 +1", "2027-03-02 15:00 +1"}},
        {"a zone without DST",
         {0},
         Minute(2027, 3, 27, 12, 0),
         &NoDst,
         {"2027-03-28 00:00 +3", "2027-03-29 00:00 +3"}},
        {"skipped by the clock going forward: the first minute after the gap",
         {150},
         Minute(2027, 3, 27, 12, 0),
         &EuropeOffset,
         {"2027-03-28 03:00 +2", "2027-03-29 02:30 +2"}},
        {"two times in the gap: one restart",
         {135, 165},
         Minute(2027, 3, 27, 12, 0),
         &EuropeOffset,
         {"2027-03-28 03:00 +2", "2027-03-29 02:15 +2", "2027-03-29 02:45 +2"}},
        {"the first minute after the gap itself",
         {180},
         Minute(2027, 3, 27, 12, 0),
         &EuropeOffset,
         {"2027-03-28 03:00 +2", "2027-03-29 03:00 +2"}},
        {"a repeated hour: once, at its first coming",
         {150},
         Minute(2027, 10, 30, 12, 0),
         &EuropeOffset,
         {"2027-10-31 02:30 +2", "2027-11-01 02:30 +1"}},
        {"repeated, with a time after it the same night",
         {150, 200},
         Minute(2027, 10, 30, 12, 0),
         &EuropeOffset,
         {"2027-10-31 02:30 +2", "2027-10-31 03:20 +1", "2027-11-01 02:30 +1"}},
        // Started in the hour's second coming, after the first: that night once more.
        {"started between the two comings",
         {150},
         Minute(2027, 10, 31, 1, 15),
         &EuropeOffset,
         {"2027-10-31 02:30 +1", "2027-11-01 02:30 +1"}},
        {"started at the minute itself: not at once",
         {150},
         Minute(2027, 10, 31, 0, 30),
         &EuropeOffset,
         {"2027-11-01 02:30 +1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestartSchedule schedule(c.times, c.zone, c.start);
        std::vector<std::string> wakes;
        UtcMinute now = c.start;
        for (size_t i = 0; i < c.wakes.size(); ++i) {
            const auto due = schedule.NextDue();
            ASSERT_TRUE(due.has_value());
            ASSERT_GT(*due, now);
            // A wake a minute early (a timer rounded down) finds nothing to do.
            EXPECT_FALSE(schedule.TakeDue(*due - 1));
            now = *due;
            EXPECT_TRUE(schedule.TakeDue(now));
            EXPECT_FALSE(schedule.TakeDue(now));  // a second wake at the same minute
            wakes.push_back(LocalText(now, c.zone));
        }
        EXPECT_EQ(wakes, c.wakes);
    }
}

TEST(RestartAt, AClockSetBackOrFarAheadRestartsOnce) {
    RestartSchedule schedule({180}, &EuropeOffset, Minute(2027, 3, 1, 9, 0));
    int taken = -1;
    ASSERT_TRUE(schedule.TakeDue(Minute(2027, 3, 2, 2, 0), &taken));  // 03:00 local
    EXPECT_EQ(taken, 180);
    // Set back by two hours after the restart: 03:00 comes again, not the restart.
    EXPECT_FALSE(schedule.TakeDue(Minute(2027, 3, 2, 0, 0)));
    EXPECT_EQ(LocalText(*schedule.NextDue(), &EuropeOffset), "2027-03-03 03:00 +1");
    // Set a week ahead: one restart for the days skipped, then the next day's.
    EXPECT_TRUE(schedule.TakeDue(Minute(2027, 3, 9, 12, 0)));
    EXPECT_FALSE(schedule.TakeDue(Minute(2027, 3, 9, 12, 1)));
    EXPECT_EQ(LocalText(*schedule.NextDue(), &EuropeOffset), "2027-03-10 03:00 +1");
    // No times: never.
    RestartSchedule never({}, &EuropeOffset, Minute(2027, 3, 1, 9, 0));
    EXPECT_FALSE(never.NextDue().has_value());
    EXPECT_FALSE(never.TakeDue(Minute(2028, 1, 1, 0, 0)));
}

TEST(RestartAt, TheSystemClockReadsTheSystemZone) {
    // What both Windows and Wine share: the offset is the one the system's
    // own conversion gives for that instant.
    const RestartClock clock = SystemRestartClock();
    const UtcMinute now = static_cast<UtcMinute>(clock.now() / kTicksPerMinute);
    TIME_ZONE_INFORMATION zone{};
    const DWORD kind = ::GetTimeZoneInformation(&zone);
    const LONG bias = zone.Bias + (kind == TIME_ZONE_ID_DAYLIGHT   ? zone.DaylightBias
                                   : kind == TIME_ZONE_ID_STANDARD ? zone.StandardBias
                                                                   : 0);
    EXPECT_EQ(clock.offsetMinutes(now), -bias);
}
