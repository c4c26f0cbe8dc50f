// Maintenance without a stop, with the service module in this process driven
// through the framework's runner and the stand-in client: pause and continue,
// the restart command (the service's own control), RestartAt across a clock
// that runs fast through a night the clock changes on, and RestartAboveMB.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ServiceApp.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "service/HealthRecord.h"
#include "service/Maintenance.h"
#include "service/RestartSchedule.h"
#include "service/RestartSwitch.h"
#include "support/DayLog.h"
#include "support/ModuleRun.h"

namespace ts = testing_support;

namespace {

const wchar_t kLastBanner[] = L"----------------------Thread Tarminated------------------";
// Names a key under Services that the fixture creates and then deletes with its whole tree, so it
// must never be the name of a service that is really installed.
const std::wstring kRecordName = L"S1CMaintenanceTest";

size_t Count(const std::vector<std::wstring>& log, const std::wstring& message) {
    return static_cast<size_t>(std::count(log.begin(), log.end(), message));
}

// For messages whose tail varies, such as those that end in the path of the settings file. A line
// shorter than the prefix just compares unequal: compare clips the length and does not throw from
// position 0.
size_t CountStarting(const std::vector<std::wstring>& log, const std::wstring& prefix) {
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::wstring& line) {
        return line.compare(0, prefix.size(), prefix) == 0;
    }));
}

// Events add up over the life of the folder, so this is the total number of launches so far, not
// the number of clients running now.
size_t Starts(const ts::StandInFolder& client) {
    const std::vector<std::wstring> events = client.Events();
    return static_cast<size_t>(std::count(events.begin(), events.end(), L"start"));
}

// A process object can outlive its process while somebody holds a handle, so opening it proves
// nothing. The wait of zero milliseconds does: a timeout means not signalled, still running. An id
// that cannot be opened counts as gone.
bool Alive(DWORD pid) {
    plat::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// The subsequence of `lines` that are in `wanted`, in their order.
std::vector<std::wstring> Only(const std::vector<std::wstring>& lines,
                               const std::vector<std::wstring>& wanted) {
    std::vector<std::wstring> kept;
    for (const std::wstring& line : lines)
        if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) kept.push_back(line);
    return kept;
}

// The members used here but not declared, such as module, client, ini, status and events, come
// from ModuleRun. Tests that need several service runs build their own module and runner and
// borrow only the settings file and ClientEnvironment from the fixture.
class Maintenance : public ::testing::Test, protected ts::ModuleRun {
protected:
    void SetUp() override {
        // The status record is kept only under a registered service's key.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                                    (L"SYSTEM\\CurrentControlSet\\Services\\" + kRecordName).c_str(), 0,
                                    nullptr, 0, KEY_ALL_ACCESS, nullptr, serviceKey.put(), nullptr),
                  ERROR_SUCCESS);
        // Set before any service starts. The tests with a module of their own copy this
        // ClientEnvironment, so they keep the same record name.
        module.ClientEnvironment.serviceName = kRecordName;
        module.ClientEnvironment.events = &events;
    }
    void TearDown() override {
        // Stop and wait come first, so that the service is no longer running when its key goes.
        // This also runs after the tests that never called Begin.
        runner.Controller(SERVICE_CONTROL_STOP);
        runner.Wait();
        // Closed before the delete: Windows only marks an open key for deletion and keeps it until
        // the last handle is closed.
        serviceKey.reset();
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                         (L"SYSTEM\\CurrentControlSet\\Services\\" + kRecordName).c_str());
    }
    // The tests call this before they start the service, so that the value is in the file from the
    // first launch on.
    void Setting(const wchar_t* key, const std::wstring& value) {
        ::WritePrivateProfileStringW(L"Service", key, value.c_str(), ini.c_str());
    }
    // Running, the first client's main window hidden.
    void Begin() {
        runner.Begin();
        ASSERT_TRUE(status.WaitFor(SERVICE_RUNNING));
        ASSERT_TRUE(client.WaitFor(L"visible main 0", 20000));
    }
    std::vector<std::wstring> Reports() {
        std::vector<std::wstring> ids;
        // Cuts a report after its event number. In "Service1C|W|1012|..." the first bar is at 9,
        // so the second search begins at 12, past the one-letter type and its bar, and finds the
        // bar at 16. With no further bar the whole report is kept.
        for (const std::wstring& r : events.Reports())
            ids.push_back(r.substr(0, r.find(L'|', r.find(L'|') + 3)));
        return ids;
    }

    plat::UniqueRegKey serviceKey;
    // Built over members of the base class, which is constructed before this runner and destroyed
    // after it.
    plat::ServiceRunner runner{module, status, events};
};

const std::vector<std::wstring> kCloseLines{L"#", L"Остановка 1c...", L"1c остановлено..."};

}  // namespace

TEST_F(Maintenance, PauseClosesTheClientAsAStopAndContinueLaunchesIt) {
    client.Set(L"CloseDelayMs", L"1500");  // long enough for check points
    // Neither a client that ends nor the command may launch one while paused.
    Setting(L"RestartClient", L"1");
    Begin();
    const DWORD first = client.LastPid();
    EXPECT_EQ(runner.Controller(SERVICE_CONTROL_PAUSE), DWORD(NO_ERROR));
    ASSERT_TRUE(status.WaitFor(SERVICE_PAUSED));
    // Checked with no wait in between: PAUSED may be reported only once the client's process has
    // ended.
    EXPECT_FALSE(Alive(first));
    EXPECT_TRUE(client.Has(L"flag seen"));
    std::vector<DWORD> checkPoints;
    for (const SERVICE_STATUS& s : status.reports)
        if (s.dwCurrentState == SERVICE_PAUSE_PENDING) checkPoints.push_back(s.dwCheckPoint);
    // The step between check points can only be seen with two or more pending reports, which is
    // why the client is told to close slowly.
    ASSERT_GE(checkPoints.size(), 2u);
    // The service control manager takes a growing check point as progress, so each pending report
    // must be exactly one above the one before.
    for (size_t i = 1; i < checkPoints.size(); ++i) EXPECT_EQ(checkPoints[i], checkPoints[i - 1] + 1);
    // A handle's value differs from run to run, so it is masked before the lines are compared with
    // fixed text.
    std::vector<std::wstring> log = ts::WithHandleMasked(Log());
    const std::vector<std::wstring> paused{L"Приостановка службы: 1с закрывается", L"#",
                                           L"Остановка 1c...", L"1c остановлено...",
                                           L"Служба приостановлена, 1с не запущена"};
    // Guards the subtraction from log.end() below, which would step before the beginning of a
    // shorter log.
    ASSERT_GE(log.size(), paused.size());
    EXPECT_EQ(
        std::vector<std::wstring>(log.end() - static_cast<std::ptrdiff_t>(paused.size()), log.end()),
        paused);
    ClientStatus record;
    ASSERT_TRUE(ReadClientStatus(kRecordName, record));
    // No client process stands in the record while the service is paused.
    EXPECT_EQ(record.clientPid, 0u);

    // While paused: the command is refused by the service, a request that
    // came through anyway launches nothing, and nothing else does.
    EXPECT_EQ(runner.Controller(kRestartControl), DWORD(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
    // Calls the module directly, past the refusal just checked, to show that the module holds the
    // request back by itself too.
    module.ServiceRestartClient();
    ::Sleep(2500);
    EXPECT_EQ(Starts(client), 1u);
    // Not even a log line may come from the request while paused.
    EXPECT_EQ(Log().size(), log.size());

    EXPECT_EQ(runner.Controller(SERVICE_CONTROL_CONTINUE), DWORD(NO_ERROR));
    ASSERT_TRUE(status.WaitFor(SERVICE_RUNNING));
    ASSERT_TRUE(client.WaitFor(L"visible main 0", 20000));
    // The first client has already written the "visible" event, so that wait alone does not prove
    // a second launch. The count of starts does.
    for (DWORD waited = 0; Starts(client) < 2 && waited < 10000; waited += 50) ::Sleep(50);
    EXPECT_EQ(Starts(client), 2u);
    log = Log();
    EXPECT_EQ(Count(log, L"Продолжение работы службы"), 1u);
    EXPECT_EQ(Count(log, L"Старт 1c..."), 2u);
    EXPECT_EQ(Count(log, L"1с перезапускается: команда Service.exe /restart"), 0u);
    // One client after the continue, no second for the command asked while
    // paused (a restart would close it and launch again after a second).
    ::Sleep(3000);
    EXPECT_EQ(Starts(client), 2u);
}

TEST_F(Maintenance, AStopWhilePausedOrPausingEndsAsFromRunning) {
    const struct {
        const char* name;
        bool whilePausing;
    } cases[] = {{"paused", false}, {"pausing", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ts::StandInFolder own;
        // Three seconds hold the service in PAUSE_PENDING long enough for the stop to arrive
        // there. With 0 the pause completes quickly.
        own.Set(L"CloseDelayMs", c.whilePausing ? L"3000" : L"0");
        ServiceSettings settings;
        settings.BinPath = own.Exe();
        settings.BasePath = base.Path().substr(0, base.Path().size() - 1);
        SaveSettings(settings, ini);
        ts::RecordingStatus states;
        ts::RecordingEventLog notes;
        TService1C fresh;
        fresh.ClientEnvironment = module.ClientEnvironment;
        ts::TempDir logs{L"logs"};
        // The service's log folder is looked for under TMP, so each case reads only its own lines.
        // Declared before the runner, the folder and the variable outlast it.
        ts::ScopedEnv tmpHere{L"TMP", logs.Path()};
        plat::ServiceRunner run(fresh, states, notes);
        run.Begin();
        ASSERT_TRUE(states.WaitFor(SERVICE_RUNNING));
        ASSERT_TRUE(own.WaitFor(L"visible main 0", 20000));
        const DWORD pid = own.LastPid();
        run.Controller(SERVICE_CONTROL_PAUSE);
        if (c.whilePausing) {
            // The client has seen the request to close but is still in its delay, so the pause is
            // certainly under way and not finished.
            ASSERT_TRUE(own.WaitFor(L"flag seen", 10000));
            EXPECT_EQ(states.State(), DWORD(SERVICE_PAUSE_PENDING));
        } else {
            ASSERT_TRUE(states.WaitFor(SERVICE_PAUSED));
        }
        run.Controller(SERVICE_CONTROL_STOP);
        // The reports and the log are read only after the run has ended, when nothing is added to
        // them any more.
        run.Wait();
        EXPECT_EQ(states.State(), DWORD(SERVICE_STOPPED));
        EXPECT_EQ(states.reports.back().dwWin32ExitCode, DWORD(NO_ERROR));
        EXPECT_FALSE(Alive(pid));
        EXPECT_EQ(Starts(own), 1u);
        const std::vector<std::wstring> log = ts::LogMessagesIn(logs.Path() + L"!1C Log Files\\");
        // The client is closed once in both cases: the stop neither repeats a finished pause nor
        // starts a second closing beside a running one.
        EXPECT_EQ(Count(log, L"Остановка 1c..."), 1u);
        EXPECT_EQ(Count(log, L"1c остановлено..."), 1u);
        EXPECT_EQ(Count(log, L"Служба приостановлена, 1с не запущена"), c.whilePausing ? 0u : 1u);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), kLastBanner);
        // While pausing, the stop said so at once: no PAUSED in between.
        const std::vector<DWORD> seen = states.States();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), DWORD(SERVICE_PAUSED)), c.whilePausing ? 0 : 1);
        ts::RemoveTree(logs.Path() + L"!1C Log Files");
    }
}

TEST_F(Maintenance, TheCommandRestartsTheClientWhileTheServiceRuns) {
    Begin();
    const DWORD first = client.LastPid();
    EXPECT_EQ(runner.Controller(kRestartControl), DWORD(NO_ERROR));
    // The control returns before the restart is done, so the second launch is polled for, up to
    // twenty seconds.
    for (DWORD waited = 0; Starts(client) < 2 && waited < 20000; waited += 50) ::Sleep(50);
    ASSERT_TRUE(client.WaitFor(L"visible main 0", 20000));
    EXPECT_FALSE(Alive(first));
    EXPECT_TRUE(client.Has(L"flag seen"));  // closed the graceful way
    const std::wstring line = L"1с перезапускается: команда Service.exe /restart";
    const std::vector<std::wstring> log = ts::WithHandleMasked(Log());
    // Other lines are filtered out, but repeats are kept, so this checks both the order and the
    // number: one launch, the reason, one closing, one relaunch.
    EXPECT_EQ(Only(log, {line, L"#", L"Остановка 1c...", L"1c остановлено...", L"Старт 1c..."}),
              (std::vector<std::wstring>{L"Старт 1c...", line, L"#", L"Остановка 1c...",
                                         L"1c остановлено...", L"Старт 1c..."}));
    EXPECT_EQ(Reports(), std::vector<std::wstring>{L"Service1C|W|1012"});
    // No pending state: the service ran throughout.
    for (const DWORD state : status.States())
        EXPECT_TRUE(state == SERVICE_START_PENDING || state == SERVICE_RUNNING) << state;
    ClientStatus record;
    // The record may be written a little after the client starts, so it is read until it shows
    // both the relaunch and a process id. After a timeout the checks below report what was last
    // read.
    for (DWORD waited = 0; waited < 10000; waited += 50) {
        if (ReadClientStatus(kRecordName, record) && record.relaunches == 1 && record.clientPid) break;
        ::Sleep(50);
    }
    EXPECT_EQ(record.relaunches, 1u);
    EXPECT_EQ(record.restartWhy, L"команда /restart");
    EXPECT_FALSE(record.restartedAt.empty());
}

namespace {

// A clock that runs `speed` times as fast as the real one from a chosen
// instant, in the zone the schedule's own tests play (central Europe in 2027).
struct FastClock {
    // Both in FILETIME ticks of 100 ns, as is everything the clock computes until it is divided
    // into minutes.
    ULONGLONG realStart = 0, fakeStart = 0;
    ULONGLONG speed = 600;  // an hour in six seconds
    // Guards `armed`, which the service fills through the seam while the test may read it.
    std::mutex lock;
    std::vector<UtcMinute> armed;

    static ULONGLONG RealNow() {
        FILETIME now{};
        ::GetSystemTimeAsFileTime(&now);
        // The high half is widened before the shift; shifting a 32-bit value by 32 would be
        // undefined.
        return (ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    }
    // A UTC time in 2027 as whole minutes since 1601, the FILETIME epoch. No time zone enters into
    // the conversion.
    static UtcMinute Minute(int month, int day, int hour, int minute) {
        SYSTEMTIME t{};
        t.wYear = 2027;
        t.wMonth = static_cast<WORD>(month);
        t.wDay = static_cast<WORD>(day);
        t.wHour = static_cast<WORD>(hour);
        t.wMinute = static_cast<WORD>(minute);
        FILETIME f{};
        ::SystemTimeToFileTime(&t, &f);
        return static_cast<UtcMinute>(((ULONGLONG{f.dwHighDateTime} << 32) | f.dwLowDateTime) /
                                      kTicksPerMinute);
    }
    FastClock(UtcMinute startUtc) : realStart(RealNow()), fakeStart(startUtc * kTicksPerMinute) {}
    // Only the time elapsed since construction is sped up: 10 real milliseconds move the fake
    // clock by 6 seconds.
    ULONGLONG Now() const { return fakeStart + (RealNow() - realStart) * speed; }
    // The functions hold `this`, so the FastClock must outlive the service that uses them and must
    // not move.
    RestartClock Seam() {
        RestartClock clock;
        clock.now = [this] { return Now(); };
        clock.offsetMinutes = [](UtcMinute utc) {
            // The bounds are UTC instants, the first included and the second not. At 00:59 UTC on
            // 28 March the offset is 60, at 01:00 it is 120. They hold for 2027 only, the year
            // Minute uses.
            return utc >= Minute(3, 28, 1, 0) && utc < Minute(10, 31, 1, 0) ? 120 : 60;
        };
        clock.arm = [this](HANDLE timer, ULONGLONG dueTicks) {
            {
                std::lock_guard<std::mutex> g(lock);
                // Recorded in fake time, so that a test can compare it with a minute of the
                // schedule.
                armed.push_back(static_cast<UtcMinute>(dueTicks / kTicksPerMinute));
            }
            // The fake instant as a real one, relative: the real clock is not moved.
            const ULONGLONG fakeNow = Now();
            LARGE_INTEGER due{};
            // A negative due time is relative, in ticks. Ten fake minutes ahead are 6,000,000,000
            // ticks, over 600 that is 10,000,000, one real second. An instant already past becomes
            // -1, which fires practically at once; the comparison also keeps the unsigned
            // subtraction from wrapping.
            due.QuadPart = dueTicks > fakeNow ? -static_cast<LONGLONG>((dueTicks - fakeNow) / speed)
                                              : -1;
            ::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
        };
        return clock;
    }
    // Real milliseconds until the fake clock reads `minute`.
    DWORD RealMsUntil(UtcMinute minute) const {
        const ULONGLONG target = static_cast<ULONGLONG>(minute) * kTicksPerMinute;
        const ULONGLONG now = Now();
        // There are 10,000 ticks in a millisecond, so 60 fake minutes come to 6000 real ones. A
        // minute already past gives 0.
        return target > now ? static_cast<DWORD>((target - now) / speed / 10000) : 0;
    }
    std::vector<UtcMinute> Armed() {
        std::lock_guard<std::mutex> g(lock);
        return armed;
    }
};

}  // namespace

TEST_F(Maintenance, RestartAtRestartsOnceThroughASkippedAndARepeatedHour) {
    const struct {
        const char* name;
        UtcMinute start;     // fake UTC when the service starts
        UtcMinute firstDue;  // what the timer is set for first
        UtcMinute runUntil;  // fake UTC the test watches to
    } cases[] = {
        // 02:30 does not exist on 28 March: 03:00 CEST, 01:00 UTC, is the minute after.
        {"skipped", FastClock::Minute(3, 28, 0, 50), FastClock::Minute(3, 28, 1, 0),
         FastClock::Minute(3, 28, 1, 50)},
        // 02:30 comes at 00:30 UTC (CEST) and again at 01:30 UTC (CET): once.
        {"repeated", FastClock::Minute(10, 31, 0, 20), FastClock::Minute(10, 31, 0, 30),
         FastClock::Minute(10, 31, 1, 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ts::StandInFolder own;
        ServiceSettings settings;
        settings.BinPath = own.Exe();
        settings.BasePath = base.Path().substr(0, base.Path().size() - 1);
        SaveSettings(settings, ini);
        Setting(L"RestartAt", L"02:30");
        // The clock runs from this line on. Both cases start ten fake minutes before the first due
        // time, so the service has about one real second to start and arm its timer.
        FastClock clock(c.start);
        ts::RecordingStatus states;
        ts::RecordingEventLog notes;
        TService1C fresh;
        fresh.ClientEnvironment = module.ClientEnvironment;
        // The reports go to this case's own log, so the count of scheduled restarts below does not
        // mix the cases.
        fresh.ClientEnvironment.events = &notes;
        fresh.ClientEnvironment.restartClock = clock.Seam();
        ts::TempDir logs{L"logs"};
        ts::ScopedEnv tmpHere{L"TMP", logs.Path()};
        plat::ServiceRunner run(fresh, states, notes);
        run.Begin();
        ASSERT_TRUE(states.WaitFor(SERVICE_RUNNING));
        ::Sleep(clock.RealMsUntil(c.runUntil));
        run.Controller(SERVICE_CONTROL_STOP);
        run.Wait();
        const std::vector<UtcMinute> armed = clock.Armed();
        ASSERT_FALSE(armed.empty());
        // Only the first arming is compared; after a restart the timer may be set again for a
        // later day.
        EXPECT_EQ(armed.front(), c.firstDue);
        const std::vector<std::wstring> log = ts::LogMessagesIn(logs.Path() + L"!1C Log Files\\");
        EXPECT_EQ(
            CountStarting(
                log, L"1с перезапускается: по расписанию, 02:30 (RestartAt в разделе [Service] файла "),
            1u);
        // The launch at the start of the service and the one after the scheduled restart. A third
        // would mean that the repeated hour counted twice.
        EXPECT_EQ(Count(log, L"Старт 1c..."), 2u);
        EXPECT_EQ(Starts(own), 2u);
        EXPECT_TRUE(own.Has(L"flag seen"));
        size_t scheduled = 0;
        for (const std::wstring& r : notes.Reports())
            scheduled += r.find(L"|W|1010|") != std::wstring::npos;
        EXPECT_EQ(scheduled, 1u);
        ts::RemoveTree(logs.Path() + L"!1C Log Files");
    }
}

// Needs no running service: the watch is constructed directly, and its timer and last log line are
// examined.
TEST_F(Maintenance, ARestartAtThatIsNoListOfTimesIsSaidAndSchedulesNothing) {
    // A time in another notation, an hour out of range, and two good times joined by the wrong
    // separator.
    for (const wchar_t* wrong : {L"3am", L"25:00", L"03:00;04:00"}) {
        SCOPED_TRACE(plat::ToUtf8(wrong));
        const MaintenanceWatch watch(wrong, 0);
        EXPECT_EQ(watch.Timer(), nullptr);
        const std::vector<std::wstring> log = Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(),
                  L"Перезапуск по расписанию не включён: в RestartAt не время ЧЧ:ММ через запятую: " +
                      std::wstring(wrong) + L" (RestartAt в разделе [Service] файла Service.ini)");
    }
    // The counterpart: with a valid time and the same second argument there is a timer, so the
    // null above is due to the text.
    EXPECT_NE(MaintenanceWatch(L"03:00", 0).Timer(), nullptr);
}

TEST_F(Maintenance, RestartAboveMBRestartsAClientOverTheLimitAndNotOneBelowIt) {
    const struct {
        const wchar_t* limit;
        bool restarts;
    } cases[] = {{L"512", false}, {L"40", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.limit));
        ts::StandInFolder own;
        // The client holds 64 MB, which lies between the two limits: under 512 and, whatever else
        // the process uses, over 40.
        own.Set(L"HoldMB", L"64");
        ServiceSettings settings;
        settings.BinPath = own.Exe();
        settings.BasePath = base.Path().substr(0, base.Path().size() - 1);
        SaveSettings(settings, ini);
        Setting(L"RestartAboveMB", c.limit);
        // Atomic because the probe counts while the test polls. It is declared before the service,
        // whose probe refers to it.
        std::atomic<int> looks{0};
        ts::RecordingStatus states;
        ts::RecordingEventLog notes;
        TService1C fresh;
        fresh.ClientEnvironment = module.ClientEnvironment;
        fresh.ClientEnvironment.events = &notes;
        fresh.ClientEnvironment.watchTiming.checkEveryMs = 400;  // the once-a-minute look, sooner
        // Replaces the measurement with the working set and counts each call, so that the test
        // knows how often the limit was looked at.
        fresh.ClientEnvironment.memoryProbe.privateBytes = [&](DWORD pid) {
            ++looks;
            return ts::WorkingSet(pid);
        };
        ts::TempDir logs{L"logs"};
        ts::ScopedEnv tmpHere{L"TMP", logs.Path()};
        plat::ServiceRunner run(fresh, states, notes);
        run.Begin();
        ASSERT_TRUE(states.WaitFor(SERVICE_RUNNING));
        ASSERT_TRUE(own.WaitFor(L"visible main 0", 20000));
        const std::wstring prefix = L"1с перезапускается: личная память ";
        const std::wstring folder = logs.Path() + L"!1C Log Files\\";
        if (c.restarts) {
            for (DWORD waited = 0; Starts(own) < 2 && waited < 20000; waited += 50) ::Sleep(50);
        } else {
            // That nothing happens shows only after the service had its chances, so this waits for
            // three looks rather than a fixed time.
            for (DWORD waited = 0; looks < 3 && waited < 20000; waited += 50) ::Sleep(50);
        }
        run.Controller(SERVICE_CONTROL_STOP);
        run.Wait();
        EXPECT_GE(looks.load(), c.restarts ? 1 : 3);
        const std::vector<std::wstring> log = ts::LogMessagesIn(folder);
        const auto line = std::find_if(log.begin(), log.end(), [&](const std::wstring& l) {
            return l.compare(0, prefix.size(), prefix) == 0;
        });
        EXPECT_EQ(line != log.end(), c.restarts);
        if (line != log.end()) {
            // Only the case with the limit of 40 gets here, so the number can stand in the
            // expected text.
            EXPECT_NE(line->find(L" МБ больше 40 МБ (RestartAboveMB в разделе [Service] файла "),
                      std::wstring::npos)
                << plat::ToUtf8(*line);
            EXPECT_TRUE(own.Has(L"flag seen"));
            // At least two, not exactly two: the new client holds 64 MB as well and may be
            // restarted again before the stop.
            EXPECT_GE(Starts(own), 2u);
        } else {
            EXPECT_EQ(Starts(own), 1u);
        }
        ts::RemoveTree(folder);
    }
}
