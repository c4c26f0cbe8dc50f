// Querying, starting and stopping a service: the wait loops against a
// scripted manager, the real calls against the system's manager.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

#include "ScopedService.h"
#include "platform/Paths.h"
#include "platform/UniqueHandle.h"
#include "settings/ServiceCallThread.h"
#include "settings/ServiceControl.h"
#include "support/TestSupport.h"
#include "support/WindowProber.h"

using testing_support::ScopedService;
using testing_support::WindowProber;

namespace {

SERVICE_STATUS Status(DWORD state, DWORD checkPoint = 0, DWORD hint = 0) {
    SERVICE_STATUS s{};
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    s.dwCheckPoint = checkPoint;
    s.dwWaitHint = hint;
    return s;
}

// What the scripted manager answers and what it saw.
struct Script {
    bool opens = true;
    bool startOk = true;
    bool stopOk = true;
    SERVICE_STATUS stopFills{};  // what the stop control hands back, success or not
    // Successive query answers; past the end a query fails. repeatLast: the last one forever.
    std::vector<SERVICE_STATUS> answers;
    bool repeatLast = false;

    std::vector<DWORD> access;
    int starts = 0, stops = 0, queries = 0, open = 0;
};

class FakeManager : public ServiceManagerApi {
public:
    explicit FakeManager(Script& s) : s_(s) {}
    std::unique_ptr<Service> Open(const std::wstring&, const std::wstring&, DWORD access) override {
        s_.access.push_back(access);
        if (!s_.opens) return nullptr;
        return std::make_unique<FakeService>(s_);
    }

private:
    class FakeService : public Service {
    public:
        explicit FakeService(Script& s) : s_(s) { ++s_.open; }
        ~FakeService() override { --s_.open; }
        bool QueryStatus(SERVICE_STATUS& status) override {
            const size_t n = static_cast<size_t>(s_.queries++);
            if (n < s_.answers.size()) {
                status = s_.answers[n];
                return true;
            }
            if (s_.repeatLast && !s_.answers.empty()) {
                SERVICE_STATUS last = s_.answers.back();
                last.dwCheckPoint += static_cast<DWORD>(n);  // still making progress
                status = last;
                return true;
            }
            return false;
        }
        bool Start() override {
            ++s_.starts;
            return s_.startOk;
        }
        bool Stop(SERVICE_STATUS& status) override {
            ++s_.stops;
            status = s_.stopFills;
            return s_.stopOk;
        }

    private:
        Script& s_;
    };
    Script& s_;
};

class FakeWait : public ServiceWait {
public:
    bool ProcessMessages() override {
        ++pumps;
        return pumps <= quitAfterPumps;
    }
    bool Sleep(DWORD ms) override {
        sleeps.push_back(ms);
        now += ms;
        return true;
    }
    ULONGLONG NowMs() override { return now; }
    bool WaitFor(HANDLE done) override {
        ++waits;
        if (quitWaiting) return false;
        return ::WaitForSingleObject(done, INFINITE) == WAIT_OBJECT_0;
    }

    int pumps = 0;
    int waits = 0;
    bool quitWaiting = false;
    int quitAfterPumps = 1000000;
    ULONGLONG now = 1000;
    std::vector<DWORD> sleeps;
};

constexpr DWORD kLimit = 210000;
using Sleeps = std::vector<DWORD>;

// Runs fn with the scripted manager itself and with its calls made on a call
// thread (as the window makes them); the results must not differ. The call
// thread is gone, and with it every posted close, when `check` runs.
void BothWays(ServiceManagerApi& scm, const std::function<void(ServiceManagerApi&, FakeWait&)>& fn,
              const std::function<void(FakeWait&, bool offThread)>& check) {
    for (const bool offThread : {false, true}) {
        SCOPED_TRACE(offThread ? "off the caller's thread" : "on the caller's thread");
        FakeWait wait;
        if (offThread) {
            {
                ServiceCallThread thread;
                OffThreadServiceManager off(
                    std::shared_ptr<ServiceManagerApi>(&scm, [](ServiceManagerApi*) {}), thread, wait);
                fn(off, wait);
            }
        } else {
            fn(scm, wait);
        }
        check(wait, offThread);
    }
}

}  // namespace

TEST(ServiceControlLoop, StartCases) {
    struct Case {
        const char* name;
        bool startOk;
        std::vector<SERVICE_STATUS> answers;
        bool repeatLast;
        DWORD limit;
        bool expected;
        int queries;
        Sleeps sleeps;
    };
    // clang-format off
    const Case cases[] = {
        {"runs after two waits", true,
         {Status(SERVICE_START_PENDING, 1, 5000), Status(SERVICE_START_PENDING, 2, 5000),
          Status(SERVICE_RUNNING)},
         false, kLimit, true, 3, {5000, 5000}},
        // Refused (already running): no query, no wait, the record still says stopped.
        {"already running", false, {Status(SERVICE_RUNNING)}, false, kLimit, false, 0, {}},
        {"running at the first query", true, {Status(SERVICE_RUNNING)}, false, kLimit, true, 1, {}},
        {"check point goes down", true,
         {Status(SERVICE_START_PENDING, 3, 1000), Status(SERVICE_START_PENDING, 1, 1000),
          Status(SERVICE_RUNNING)},
         false, kLimit, false, 2, {1000}},
        {"wait hint 0 repeats without pause", true,
         {Status(SERVICE_START_PENDING, 0, 0), Status(SERVICE_START_PENDING, 0, 0),
          Status(SERVICE_START_PENDING, 0, 0), Status(SERVICE_RUNNING)},
         false, kLimit, true, 4, {0, 0, 0}},
        // Stopped with its check point kept: only the stopped state ends the wait.
        {"service gives up starting", true,
         {Status(SERVICE_START_PENDING, 1, 2000), Status(SERVICE_STOPPED, 1, 0),
          Status(SERVICE_RUNNING)},
         false, kLimit, false, 2, {2000}},
        {"query fails in the loop", true, {Status(SERVICE_START_PENDING, 1, 700)}, false, kLimit,
         false, 2, {700}},
        {"first query fails", true, {}, false, kLimit, false, 1, {}},
        // Pending forever with progress: the limit ends it, the last sleep cut to what is left.
        {"limit", true, {Status(SERVICE_START_PENDING, 1, 5000)}, true, 12000, false, 4,
         {5000, 5000, 2000}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script s;
        FakeManager scm(s);
        BothWays(
            scm,
            [&](ServiceManagerApi& m, FakeWait& wait) {
                s = Script{};
                s.startOk = c.startOk;
                s.answers = c.answers;
                s.repeatLast = c.repeatLast;
                EXPECT_EQ(StartServiceAndWait(m, wait, L"", L"Service1C", c.limit), c.expected);
            },
            [&](FakeWait& wait, bool offThread) {
                EXPECT_EQ(s.queries, c.queries);
                EXPECT_EQ(wait.sleeps, c.sleeps);
                EXPECT_EQ(wait.pumps,
                          static_cast<int>(c.sleeps.size()) + (c.name == std::string("limit")));
                EXPECT_EQ(wait.waits > 0, offThread);
                EXPECT_EQ(s.access, std::vector<DWORD>{SERVICE_START | SERVICE_QUERY_STATUS});
                EXPECT_EQ(s.open, 0) << "handles left open";
            });
    }
}

TEST(ServiceControlLoop, StopCases) {
    struct Case {
        const char* name;
        bool stopOk;
        SERVICE_STATUS fills;
        std::vector<SERVICE_STATUS> answers;
        bool expected;
        int queries;
        Sleeps sleeps;
    };
    // clang-format off
    const Case cases[] = {
        {"stops after a wait", true, Status(SERVICE_STOP_PENDING, 1, 5000),
         {Status(SERVICE_STOP_PENDING, 1, 5000), Status(SERVICE_STOP_PENDING, 2, 5000),
          Status(SERVICE_STOPPED)},
         true, 3, {5000, 5000}},
        // Refused, but the system fills the record with the stopped state.
        {"already stopped", false, Status(SERVICE_STOPPED), {}, true, 0, {}},
        {"refused while starting", false, Status(SERVICE_START_PENDING, 1, 5000), {}, false, 0, {}},
        {"check point goes down", true, Status(SERVICE_STOP_PENDING, 3, 100),
         {Status(SERVICE_STOP_PENDING, 3, 100), Status(SERVICE_STOP_PENDING, 1, 100)}, false, 2,
         {100}},
        // The stop wait does not end at a stopped state on the way: it is the goal.
        {"wait hint 0", true, Status(SERVICE_STOP_PENDING),
         {Status(SERVICE_STOP_PENDING), Status(SERVICE_STOP_PENDING), Status(SERVICE_STOPPED)},
         true, 3, {0, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script s;
        FakeManager scm(s);
        BothWays(
            scm,
            [&](ServiceManagerApi& m, FakeWait& wait) {
                s = Script{};
                s.stopOk = c.stopOk;
                s.stopFills = c.fills;
                s.answers = c.answers;
                EXPECT_EQ(StopServiceAndWait(m, wait, L"", L"Service1C", kLimit), c.expected);
            },
            [&](FakeWait& wait, bool) {
                EXPECT_EQ(s.queries, c.queries);
                EXPECT_EQ(wait.sleeps, c.sleeps);
                EXPECT_EQ(s.access, std::vector<DWORD>{SERVICE_STOP | SERVICE_QUERY_STATUS});
                EXPECT_EQ(s.open, 0);
            });
    }
}

TEST(ServiceControlLoop, QuietFailuresAndQuitting) {
    Script s;
    s.opens = false;
    FakeManager scm(s);
    FakeWait wait;
    EXPECT_EQ(QueryServiceState(scm, L"", L"Service1C"), 0u);
    EXPECT_FALSE(StartServiceAndWait(scm, wait, L"", L"Service1C", kLimit));
    EXPECT_FALSE(StopServiceAndWait(scm, wait, L"", L"Service1C", kLimit));
    EXPECT_EQ(s.access.front(), static_cast<DWORD>(SERVICE_QUERY_STATUS));

    Script q;
    q.answers = {Status(SERVICE_PAUSED)};
    FakeManager qscm(q);
    EXPECT_EQ(QueryServiceState(qscm, L"", L"Service1C"), static_cast<DWORD>(SERVICE_PAUSED));
    EXPECT_EQ(QueryServiceState(qscm, L"", L"Service1C"), 0u) << "a failed query";

    // The program quitting during a wait ends it at once.
    Script p;
    p.answers = {Status(SERVICE_START_PENDING, 1, 5000)};
    p.repeatLast = true;
    FakeManager pscm(p);
    FakeWait quitting;
    quitting.quitAfterPumps = 2;
    EXPECT_FALSE(StartServiceAndWait(pscm, quitting, L"", L"Service1C", kLimit));
    EXPECT_EQ(quitting.sleeps, (Sleeps{5000, 5000}));
}

TEST(ServiceControlLoop, CallsOffThreadRunThereAndAQuittingCallerStopsWaiting) {
    // A manager that notes the threads it is called on and blocks its start.
    struct Noting : ServiceManagerApi {
        std::vector<DWORD> threads;
        HANDLE release = nullptr;
        std::atomic<int> open{0};
        struct Opened : Service {
            Noting& n;
            explicit Opened(Noting& n) : n(n) { ++n.open; }
            ~Opened() override {
                n.threads.push_back(::GetCurrentThreadId());
                --n.open;
            }
            bool QueryStatus(SERVICE_STATUS& s) override {
                n.threads.push_back(::GetCurrentThreadId());
                s = Status(SERVICE_RUNNING);
                return true;
            }
            bool Start() override {
                n.threads.push_back(::GetCurrentThreadId());
                if (n.release) ::WaitForSingleObject(n.release, INFINITE);
                return true;
            }
            bool Stop(SERVICE_STATUS& s) override {
                s = Status(SERVICE_STOPPED);
                return true;
            }
        };
        std::unique_ptr<Service> Open(const std::wstring&, const std::wstring&, DWORD) override {
            threads.push_back(::GetCurrentThreadId());
            return std::make_unique<Opened>(*this);
        }
    };
    const auto scm = std::make_shared<Noting>();
    {
        FakeWait wait;
        ServiceCallThread thread;
        OffThreadServiceManager off(scm, thread, wait);
        EXPECT_TRUE(StartServiceAndWait(off, wait, L"", L"Service1C", kLimit));
    }
    ASSERT_EQ(scm->threads.size(), 4u) << "open, start, query, close";
    for (DWORD id : scm->threads) EXPECT_NE(id, ::GetCurrentThreadId());
    EXPECT_EQ(scm->open.load(), 0);

    // The caller quits while the start blocks: it gets "not running" at
    // once; the start ends on the call thread and the service is closed.
    plat::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    scm->release = release.get();
    scm->threads.clear();
    {
        FakeWait wait;
        ServiceCallThread thread;
        OffThreadServiceManager off(scm, thread, wait);
        auto service = off.Open(L"", L"Service1C", SERVICE_START);
        ASSERT_NE(service, nullptr);
        wait.quitWaiting = true;
        EXPECT_FALSE(service->Start());
        EXPECT_EQ(off.Open(L"", L"Service1C", SERVICE_START), nullptr) << "not waited for";
        EXPECT_FALSE(StartServiceAndWait(off, wait, L"", L"Service1C", kLimit));
        service.reset();
        ::SetEvent(release.get());
    }
    EXPECT_EQ(scm->open.load(), 0) << "every opened service closed";
}

TEST(ServiceControlLoop, LimitFollowsTheServiceStopLimit) {
    EXPECT_EQ(ServiceWaitLimitMs(180), 210000u);
    EXPECT_EQ(ServiceWaitLimitMs(1), 31000u);
    EXPECT_EQ(ServiceWaitLimitMs(MAXDWORD), MAXDWORD);
    EXPECT_EQ(ServiceWaitLimitMs(), 210000u) << "no [Service] StopTimeout beside the program";
}

// The real calls, against the system's service control manager.

namespace {

std::wstring ScriptedService(const std::wstring& name, const std::wstring& args) {
    return L"\"" + plat::ExeFolder() + L"ScriptedService.exe\" " + name + L" " + args;
}

}  // namespace

TEST(ServiceControlSystem, NotRegistered) {
    ScopedService::Remove(L"S1cNoSuchService");
    EXPECT_EQ(QueryServiceState(L"", L"S1cNoSuchService"), 0u);
    EXPECT_FALSE(StartServiceAndWait(L"", L"S1cNoSuchService"));
    EXPECT_FALSE(StopServiceAndWait(L"", L"S1cNoSuchService"));
}

TEST(ServiceControlSystem, StartAndStopWithTheirRefusals) {
    const std::wstring name = L"S1cScripted";
    ScopedService service(name, ScriptedService(name, L"800 300 600"));
    ASSERT_TRUE(service.Created());
    EXPECT_EQ(QueryServiceState(L"", name), static_cast<DWORD>(SERVICE_STOPPED));

    EXPECT_TRUE(StartServiceAndWait(L"", name));
    EXPECT_EQ(QueryServiceState(L"", name), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_FALSE(StartServiceAndWait(L"", name)) << "already running: refused";

    EXPECT_TRUE(StopServiceAndWait(L"", name));
    EXPECT_EQ(QueryServiceState(L"", name), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_TRUE(StopServiceAndWait(L"", name)) << "already stopped";
}

TEST(ServiceControlSystem, StartEndsWhenTheServiceGivesUp) {
    const std::wstring name = L"S1cGivesUp";
    ScopedService service(name, ScriptedService(name, L"600 200 0 fail"));
    ASSERT_TRUE(service.Created());
    const ULONGLONG begin = ::GetTickCount64();
    EXPECT_FALSE(StartServiceAndWait(L"", name));
    EXPECT_LT(::GetTickCount64() - begin, 20000u);
}

TEST(ServiceControlSystem, WindowAnswersDuringTheWait) {
    // A window on this thread; another thread keeps sending it messages
    // while the start, made through the call thread as the settings window
    // makes it, waits out a wait hint of 3 s. Every call to the manager,
    // StartServiceW's wait for the service process included, is off this
    // thread. An ask is given up after 250 ms: a call on this thread would
    // leave it unanswered for the whole wait hint (3 s), while a loaded
    // machine has been seen to take 105 ms for an answer. How many answers
    // took over 100 ms is printed, not asserted.
    const HWND window = ::CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 0, 0, 10, 10, nullptr,
                                          nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const std::wstring name = L"S1cSlowStart";
    ScopedService service(name, ScriptedService(name, L"2500 3000 0"));
    ASSERT_TRUE(service.Created());

    // Made before the probing and ended after it: ending the call thread
    // waits for its last close, as the window does only once it has gone.
    ServiceCallThread calls;
    OffThreadServiceManager scm(
        std::shared_ptr<ServiceManagerApi>(&SystemServiceManager(), [](ServiceManagerApi*) {}), calls,
        PumpingServiceWait());
    // No service calls on the probing thread: Wine's manager has been seen
    // to invalidate another thread's open service handle meanwhile.
    WindowProber prober(window, 250);
    const ULONGLONG begin = ::GetTickCount64();
    const bool started = StartServiceAndWait(scm, PumpingServiceWait(), L"", name, ServiceWaitLimitMs());
    const ULONGLONG spent = ::GetTickCount64() - begin;
    prober.Stop();
    ::DestroyWindow(window);

    EXPECT_TRUE(started) << "state now " << QueryServiceState(L"", name);
    EXPECT_GE(spent, 2500u) << "the wait followed the service's wait hint";
    EXPECT_EQ(prober.unanswered.load(), 0);
    EXPECT_GT(prober.asked.load(), 10);
    std::printf(
        "start wait %llu ms, %d messages asked, %d answered after over 100 ms, slowest %llu ms\n",
        static_cast<unsigned long long>(spent), prober.asked.load(), prober.slow.load(),
        static_cast<unsigned long long>(prober.slowest.load()));
}

TEST(ServiceControlSystem, RunCommandStartsAndKeepsNoHandles) {
    testing_support::TempDir dir;
    const std::wstring marker = dir / L"ran.txt";
    RunCommand(L"cmd.exe /c echo x > \"" + marker + L"\"");
    for (int i = 0; i < 200 && !plat::FileExists(marker); ++i) ::Sleep(50);
    EXPECT_TRUE(plat::FileExists(marker));

    const DWORD handlesBefore = [] {
        DWORD n = 0;
        ::GetProcessHandleCount(::GetCurrentProcess(), &n);
        return n;
    }();
    for (int i = 0; i < 5; ++i) RunCommand(L"\"" + (dir / L"no such program.exe") + L"\" /install");
    DWORD handlesAfter = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &handlesAfter);
    EXPECT_LE(handlesAfter, handlesBefore + 1) << "no handles kept";
}
