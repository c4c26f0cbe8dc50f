// The service framework on its own: switches, the service thread's order of
// handlers and states, and installation against the system's service control
// manager, with boxes, event log and status replaced by recorders.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/ServiceApp.h"
#include "platform/ServiceInstall.h"
#include "platform/UniqueHandle.h"
#include "support/ServiceRecorders.h"

namespace {

using testing_support::RecordingBoxes;
using testing_support::RecordingEventLog;
using testing_support::RecordingStatus;

// A service whose handlers record their calls and do what the test says.
struct ScriptedService : plat::Service {
    // Guards calls: the handlers append on the runner's service thread while a test may look from
    // its own. Tests that read the list after Wait() do so without it.
    std::mutex lock;
    std::vector<std::wstring> calls;
    // Each one runs after its handler has recorded itself, so a handler made to throw still shows
    // up in calls.
    std::function<void()> onStart, onStop, onShutdown, onAfterInstall;
    // Handed back through Stop's out parameter, and set there before onStop runs.
    bool stopResult = true;
    DWORD preshutdownMs = 0;

    ScriptedService() {
        Name = L"S1CFrameworkTest";
        DisplayName = L"Framework Test";
        AcceptedControls = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN;
    }
    void Record(const wchar_t* what) {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(what);
    }
    void AfterInstall() override {
        Record(L"afterinstall");
        if (onAfterInstall) onAfterInstall();
    }
    void Start(bool&) override {
        Record(L"start");
        if (onStart) onStart();
    }
    void Stop(bool& stopped) override {
        Record(L"stop");
        stopped = stopResult;
        if (onStop) onStop();
    }
    void Shutdown() override {
        Record(L"shutdown");
        if (onShutdown) onShutdown();
    }
    void Preshutdown() override {
        Record(L"preshutdown");
        if (onShutdown) onShutdown();
    }
    DWORD PreshutdownTimeoutMs() const override { return preshutdownMs; }
    DWORD OwnControl(DWORD code) override {
        Record((L"own " + std::to_wstring(code)).c_str());
        return code == 201 ? DWORD(ERROR_INVALID_PARAMETER) : DWORD(NO_ERROR);
    }
};

// Waits until the runner reports `state` (the service thread runs on its own).
bool WaitForState(plat::ServiceRunner& runner, DWORD state, DWORD ms = 5000) {
    // Polls every 10 ms, 500 times with the default limit, and counts only its own sleeps. A state
    // that passes between two polls is missed, so wait for states that last: running, or a start
    // held up by its handler.
    for (DWORD waited = 0; waited < ms; waited += 10) {
        if (runner.Status().dwCurrentState == state) return true;
        ::Sleep(10);
    }
    return false;
}

// Waits until the runner has made `count` reports.
bool WaitForReports(RecordingStatus& status, size_t count, DWORD ms = 5000) {
    for (DWORD waited = 0; waited < ms; waited += 10) {
        if (status.States().size() >= count) return true;
        ::Sleep(10);
    }
    return false;
}

// Typed as DWORD because the macros are plain int literals, while the status fields and the
// recorded states they are compared with are unsigned.
const DWORD kRunning = SERVICE_RUNNING, kStopped = SERVICE_STOPPED,
            kStartPending = SERVICE_START_PENDING, kStopPending = SERVICE_STOP_PENDING;

}  // namespace

// A switch has to match as a whole word after its prefix: "/installx" sets nothing, and neither
// does a backslash in front of "silent". The flags are independent, so "-INSTALL" with "/Silent"
// sets two of them.
TEST(Switches, SlashOrDashInAnyCase) {
    struct Case {
        std::vector<std::wstring> args;
        bool install, uninstall, silent;
    } cases[] = {
        {{L"/install"}, true, false, false},
        {{L"-INSTALL", L"/Silent"}, true, false, true},
        {{L"/UnInstall", L"-silent"}, false, true, true},
        {{L"install"}, false, false, false},  // no switch without "/" or "-"
        {{L"/installx", L"\\silent"}, false, false, false},
        {{}, false, false, false},
    };
    for (const Case& c : cases) {
        const plat::Switches s = plat::ParseSwitches(c.args);
        EXPECT_EQ(s.Install, c.install);
        EXPECT_EQ(s.Uninstall, c.uninstall);
        EXPECT_EQ(s.Silent, c.silent);
    }
}

TEST(Runner, StartStopInOrderWithWaitHint) {
    ScriptedService service;
    RecordingStatus status;
    RecordingEventLog events;
    plat::ServiceRunner runner(service, status, events);
    runner.Begin();
    // The stop must not be sent before this: one arriving during the start is held back until the
    // start handler returns, a case that has its own test.
    ASSERT_TRUE(WaitForState(runner, kRunning));
    EXPECT_EQ(runner.Status().dwControlsAccepted,
              DWORD(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN));
    EXPECT_EQ(runner.Controller(SERVICE_CONTROL_PAUSE), DWORD(ERROR_CALL_NOT_IMPLEMENTED));
    EXPECT_EQ(runner.Controller(SERVICE_CONTROL_STOP), DWORD(NO_ERROR));
    runner.Wait();
    // The list is exact, so it also proves that the refused pause caused no report.
    EXPECT_EQ(status.States(), (std::vector<DWORD>{kStartPending, kRunning, kStopPending, kStopped}));
    for (const SERVICE_STATUS& s : status.reports) {
        // Only a pending state carries a wait hint and a check point. Each is reported once here,
        // so its check point is still at its first value, 1; running and stopped must clear both
        // fields to 0.
        const bool pending = s.dwCurrentState == kStartPending || s.dwCurrentState == kStopPending;
        EXPECT_EQ(s.dwWaitHint, pending ? 5000u : 0u);
        EXPECT_EQ(s.dwCheckPoint, pending ? 1u : 0u);
    }
    EXPECT_EQ(status.reports.back().dwWin32ExitCode, DWORD(NO_ERROR));
    EXPECT_EQ(service.calls, (std::vector<std::wstring>{L"start", L"stop"}));
    EXPECT_TRUE(events.entries.empty());
    // After the end every request finds nothing to do.
    EXPECT_EQ(runner.Controller(SERVICE_CONTROL_SHUTDOWN), DWORD(NO_ERROR));
    EXPECT_EQ(runner.Controller(SERVICE_CONTROL_STOP), DWORD(NO_ERROR));
    // The timing under test: a handler started by a late request would run within this grace.
    ::Sleep(50);
    // The short sleep gives a handler started by mistake time to record itself. The two late
    // controls were answered with NO_ERROR, yet the list still holds just start and stop.
    EXPECT_EQ(service.calls.size(), 2u);
}

TEST(Runner, StopDuringStartWaitsForStartHandler) {
    ScriptedService service;
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    service.onStart = [&] { ::WaitForSingleObject(release, 5000); };
    const plat::UniqueHandle stopCalled(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    service.onStop = [&] { ::SetEvent(stopCalled.get()); };
    RecordingStatus status;
    RecordingEventLog events;
    plat::ServiceRunner runner(service, status, events);
    runner.Begin();
    ASSERT_TRUE(WaitForState(runner, kStartPending));
    EXPECT_EQ(runner.Status().dwControlsAccepted, 0u);
    runner.Controller(SERVICE_CONTROL_STOP);
    // The timing under test: a stop run beside the blocked start would come
    // within this grace; none may come before the start handler returns.
    EXPECT_EQ(::WaitForSingleObject(stopCalled.get(), 100), DWORD(WAIT_TIMEOUT))
        << "stop ran during start";
    ::SetEvent(release);
    runner.Wait();
    ::CloseHandle(release);
    EXPECT_EQ(service.calls, (std::vector<std::wstring>{L"start", L"stop"}));
}

TEST(Runner, ErrorLeavingStartIsLoggedAndServiceStops) {
    ScriptedService service;
    service.onStart = [] { throw plat::Error(L"Cannot create file \"x\". Denied"); };
    RecordingStatus status;
    RecordingEventLog events;
    plat::ServiceRunner runner(service, status, events);
    runner.Begin();
    // No stop is sent: a failed start ends the service thread by itself, without a running state
    // in between, and Wait() returns.
    runner.Wait();
    EXPECT_EQ(status.States(), (std::vector<DWORD>{kStartPending, kStopped}));
    EXPECT_EQ(status.reports.back().dwWin32ExitCode, DWORD(ERROR_EXCEPTION_IN_SERVICE));
    ASSERT_EQ(events.entries.size(), 1u);
    // The recorder joins the event source and the text with "|". The framework puts "Service
    // failed on start: " before the message of the error.
    EXPECT_EQ(events.entries[0],
              L"S1CFrameworkTest|Service failed on start: Cannot create file \"x\". Denied");
}

TEST(Runner, ErrorLeavingStopReportsRunningAndALaterStopRunsAgain) {
    ScriptedService service;
    int stops = 0;
    service.onStop = [&] {
        if (++stops == 1) throw std::runtime_error("disk full");
    };
    RecordingStatus status;
    RecordingEventLog events;
    plat::ServiceRunner runner(service, status, events);
    runner.Begin();
    ASSERT_TRUE(WaitForState(runner, kRunning));
    runner.Controller(SERVICE_CONTROL_STOP);
    // Ordered by the reports: the failed stop's "running again" comes before the second request.
    ASSERT_TRUE(WaitForReports(status, 4));
    EXPECT_EQ(runner.Status().dwCurrentState, kRunning);
    runner.Controller(SERVICE_CONTROL_STOP);
    runner.Wait();
    EXPECT_EQ(status.States(), (std::vector<DWORD>{kStartPending, kRunning, kStopPending, kRunning,
                                                   kStopPending, kStopped}));
    ASSERT_EQ(events.entries.size(), 1u);
    EXPECT_EQ(events.entries[0], L"S1CFrameworkTest|Service failed on stop: disk full");
}

TEST(Runner, ShutdownAndPreshutdownEndTheServiceOnce) {
    struct Case {
        std::vector<DWORD> controls;
        std::vector<std::wstring> calls;
        bool fails;
        std::wstring entry;
    } cases[] = {
        {{SERVICE_CONTROL_SHUTDOWN, SERVICE_CONTROL_STOP}, {L"start", L"shutdown"}, false, L""},
        {{SERVICE_CONTROL_PRESHUTDOWN, SERVICE_CONTROL_SHUTDOWN},
         {L"start", L"preshutdown"},
         false,
         L""},
        {{SERVICE_CONTROL_STOP, SERVICE_CONTROL_SHUTDOWN}, {L"start", L"stop"}, false, L""},
        {{SERVICE_CONTROL_SHUTDOWN},
         {L"start", L"shutdown"},
         true,
         L"S1CFrameworkTest|Service failed on shutdown: no log"},
        {{SERVICE_CONTROL_PRESHUTDOWN},
         {L"start", L"preshutdown"},
         true,
         L"S1CFrameworkTest|Service failed on shutdown: no log"},
    };
    for (const Case& c : cases) {
        ScriptedService service;
        if (c.fails) service.onShutdown = [] { throw plat::Error(L"no log"); };
        RecordingStatus status;
        RecordingEventLog events;
        plat::ServiceRunner runner(service, status, events);
        runner.Begin();
        ASSERT_TRUE(WaitForState(runner, kRunning));
        for (DWORD code : c.controls) runner.Controller(code);
        runner.Wait();
        EXPECT_EQ(service.calls, c.calls);
        EXPECT_EQ(status.States().back(), kStopped);
        if (c.entry.empty()) {
            EXPECT_TRUE(events.entries.empty());
        } else {
            ASSERT_EQ(events.entries.size(), 1u);
            EXPECT_EQ(events.entries[0], c.entry);
        }
    }
}

TEST(Runner, ProgressRaisesTheCheckPointOnlyWhilePending) {
    ScriptedService service;
    RecordingStatus status;
    RecordingEventLog events;
    plat::ServiceRunner runner(service, status, events);
    DWORD acceptedWhileStopping = 0;
    service.onStop = [&] {
        // Runs on the service thread inside the stop handler, when the state is already stop
        // pending; the test reads the value after Wait().
        acceptedWhileStopping = runner.Status().dwControlsAccepted;
        service.ReportProgress();
        service.ReportProgress();
    };
    runner.Begin();
    ASSERT_TRUE(WaitForState(runner, kRunning));
    service.ReportProgress();  // running: nothing to report
    runner.Controller(SERVICE_CONTROL_STOP);
    runner.Wait();
    // Pairs of state and check point. Entering stop pending reports 1, the two calls in the
    // handler raise it to 2 and 3, and stopped goes back to 0. The call made while running adds no
    // pair, so running appears once.
    std::vector<std::pair<DWORD, DWORD>> seen;
    for (const SERVICE_STATUS& s : status.reports) seen.push_back({s.dwCurrentState, s.dwCheckPoint});
    EXPECT_EQ(seen, (std::vector<std::pair<DWORD, DWORD>>{{kStartPending, 1},
                                                          {kRunning, 0},
                                                          {kStopPending, 1},
                                                          {kStopPending, 2},
                                                          {kStopPending, 3},
                                                          {kStopped, 0}}));
    // A shutdown during a long stop is still taken, so the system waits for it.
    EXPECT_EQ(acceptedWhileStopping, DWORD(SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN));
    service.ReportProgress();  // after the end: nothing, and no crash
    EXPECT_EQ(status.reports.size(), seen.size());
}

TEST(Runner, InterrogateRepeatsTheState) {
    ScriptedService service;
    RecordingStatus status;
    RecordingEventLog events;
    plat::ServiceRunner runner(service, status, events);
    runner.Begin();
    ASSERT_TRUE(WaitForState(runner, kRunning));
    // Interrogate reports the current state again, which is why running appears twice in the list
    // below.
    EXPECT_EQ(runner.Controller(SERVICE_CONTROL_INTERROGATE), DWORD(NO_ERROR));
    runner.Controller(SERVICE_CONTROL_STOP);
    runner.Wait();
    EXPECT_EQ(status.States(),
              (std::vector<DWORD>{kStartPending, kRunning, kRunning, kStopPending, kStopped}));
}

TEST(Runner, OwnControlsReachTheServiceOnlyWhileItRuns) {
    ScriptedService service;
    RecordingStatus status;
    RecordingEventLog events;
    plat::ServiceRunner runner(service, status, events);
    // Before the start: refused, not queued for later.
    EXPECT_EQ(runner.Controller(200), DWORD(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
    runner.Begin();
    ASSERT_TRUE(WaitForState(runner, kRunning));
    struct Case {
        DWORD code, answer;
    };
    for (const Case c : {Case{200, NO_ERROR}, Case{201, ERROR_INVALID_PARAMETER},
                         Case{127, ERROR_CALL_NOT_IMPLEMENTED}, Case{256, ERROR_CALL_NOT_IMPLEMENTED}})
        EXPECT_EQ(runner.Controller(c.code), c.answer) << c.code;
    runner.Controller(SERVICE_CONTROL_STOP);
    runner.Wait();
    EXPECT_EQ(runner.Controller(200), DWORD(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
    EXPECT_EQ(service.calls, (std::vector<std::wstring>{L"start", L"own 200", L"own 201", L"stop"}));
}

// --- installation against the service control manager ---

namespace {

// False means that the service could not be opened, whatever the reason: if the manager itself
// does not open, the second call fails on the null handle and the answer is false as well.
bool ServiceExists(const std::wstring& name) {
    plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    plat::UniqueServiceHandle s(::OpenServiceW(scm.get(), name.c_str(), SERVICE_QUERY_CONFIG));
    return static_cast<bool>(s);
}

bool KeyExists(const std::wstring& path) {
    plat::UniqueRegKey key;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

std::wstring RegString(const std::wstring& path, const wchar_t* name) {
    wchar_t buffer[2048] = {};
    DWORD size = sizeof(buffer);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name,
                       RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, buffer,
                       &size) != ERROR_SUCCESS)
        return L"<none>";
    return buffer;
}

// Ends in a backslash so that a source name can be appended directly.
const std::wstring kEventKey = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// All the tests on this fixture register the same service name, so TearDown uninstalls it even
// after a failed assertion. Where the test has already removed the service, that uninstall fails
// and its error box lands in a recorder nobody reads.
class Installation : public ::testing::Test {
protected:
    void TearDown() override {
        RecordingBoxes quiet;
        plat::ServiceApplication app(quiet, events);
        app.CreateForm(service);
        app.Uninstall(true);
    }
    ScriptedService service;
    RecordingEventLog events;
};

}  // namespace

TEST_F(Installation, InstallRegistersAndSecondInstallFailsWithTheBox) {
    // Has to be set before Install, which asks the service for it; the same 210000 is read back
    // from the manager below.
    service.preshutdownMs = 210000;
    RecordingBoxes boxes;
    plat::ServiceApplication app(boxes, events);
    app.CreateForm(service);
    ASSERT_TRUE(app.Install(false));
    EXPECT_EQ(boxes.info, (std::vector<std::wstring>{L"Service installed successfully"}));
    EXPECT_TRUE(boxes.errors.empty());

    plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    plat::UniqueServiceHandle s(::OpenServiceW(scm.get(), service.Name.c_str(), SERVICE_QUERY_CONFIG));
    ASSERT_TRUE(s);
    // The call writes the structure and, behind it, the strings that its pointers refer to. The
    // buffer must therefore live as long as config is used.
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    ASSERT_TRUE(::QueryServiceConfigW(s.get(), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                                      static_cast<DWORD>(buffer.size()), &needed));
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    EXPECT_EQ(config->dwServiceType, DWORD(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(config->dwStartType, DWORD(SERVICE_AUTO_START));
    EXPECT_EQ(config->dwErrorControl, DWORD(SERVICE_ERROR_NORMAL));
    // The path is registered in quotes, so a folder name with spaces is not taken for the end of
    // the program name.
    EXPECT_EQ(std::wstring(config->lpBinaryPathName), L"\"" + plat::ExePath() + L"\"");
    EXPECT_EQ(std::wstring(config->lpDisplayName), L"Framework Test");
    EXPECT_EQ(std::wstring(config->lpServiceStartName), L"LocalSystem");
    SERVICE_PRESHUTDOWN_INFO pre{};
    ASSERT_TRUE(::QueryServiceConfig2W(s.get(), SERVICE_CONFIG_PRESHUTDOWN_INFO,
                                       reinterpret_cast<BYTE*>(&pre), sizeof(pre), &needed));
    EXPECT_EQ(pre.dwPreshutdownTimeout, 210000u);
    s.reset();

    // Installation registers two event sources, the service name and the file name of the program.
    // The second is the one used when the program cannot connect to the service manager.
    EXPECT_EQ(RegString(kEventKey + L"S1CFrameworkTest", L"EventMessageFile"), plat::ExePath());
    EXPECT_EQ(RegString(kEventKey + plat::ExeFileName(), L"EventMessageFile"), plat::ExePath());

    RecordingBoxes second;
    plat::ServiceApplication again(second, events);
    again.CreateForm(service);
    EXPECT_FALSE(again.Install(true));  // the error box shows with /silent too
    EXPECT_TRUE(second.info.empty());
    ASSERT_EQ(second.errors.size(), 1u);
    // 1073 is the system's code for a service that already exists. The message carries the display
    // name, the code and the system's own text, with a line break before that text.
    EXPECT_EQ(second.errors[0],
              L"Service \"Framework Test\" failed to install with error: \"System Error.  Code: "
              L"1073.\r\n" +
                  plat::SystemErrorText(1073) + L"\"");
}

TEST_F(Installation, ErrorInAfterInstallRemovesTheRegistration) {
    // AfterInstall runs once the service is registered, so an error here forces Install to undo
    // work already done: both the service and its event source must be gone.
    service.onAfterInstall = [] { throw plat::Error(L"Failed to set data for 'Description'"); };
    RecordingBoxes boxes;
    plat::ServiceApplication app(boxes, events);
    app.CreateForm(service);
    EXPECT_FALSE(app.Install(true));
    EXPECT_FALSE(ServiceExists(service.Name));
    EXPECT_FALSE(KeyExists(kEventKey + L"S1CFrameworkTest"));
    // The text of a plat::Error goes into the box as it is; the "System Error.  Code:" form is
    // seen with errors that come from the manager.
    EXPECT_EQ(boxes.errors,
              (std::vector<std::wstring>{L"Service \"Framework Test\" failed to install with error: "
                                         L"\"Failed to set data for 'Description'\""}));
}

TEST_F(Installation, UninstallRemovesServiceAndEventSources) {
    RecordingBoxes boxes;
    plat::ServiceApplication app(boxes, events);
    app.CreateForm(service);
    ASSERT_TRUE(app.Install(true));
    // The silent install left no box, so the single info entry expected below comes from the
    // uninstall, which is not silent.
    EXPECT_TRUE(boxes.info.empty());
    ASSERT_TRUE(app.Uninstall(false));
    EXPECT_EQ(boxes.info, (std::vector<std::wstring>{L"Service uninstalled successfully"}));
    EXPECT_FALSE(ServiceExists(service.Name));
    EXPECT_FALSE(KeyExists(kEventKey + L"S1CFrameworkTest"));
    EXPECT_FALSE(KeyExists(kEventKey + plat::ExeFileName()));

    // Nothing is left to remove, so this fails with 1060, the code for a service that does not
    // exist. As on installation, silent does not suppress the error box.
    EXPECT_FALSE(app.Uninstall(true));
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_EQ(boxes.errors[0],
              L"Service \"Framework Test\" failed to uninstall with error: \"System Error.  Code: "
              L"1060.\r\n" +
                  plat::SystemErrorText(1060) + L"\"");
}

TEST(Registry, RefusedWriteRaisesFailedToSetData) {
    plat::UniqueRegKey key;
    // The key is created if needed, but the handle carries just the rights asked for. With
    // KEY_READ a write through it is refused, even though the user owns this part of the registry.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\S1CFrameworkTest", 0, nullptr, 0,
                                KEY_READ, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    try {
        plat::WriteRegistryString(key.get(), L"Description", L"x");
        FAIL() << "the write went through a read-only key";
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.Message(), L"Failed to set data for 'Description'");
        // The message names the value that could not be written, while the system's error stays
        // available as the code.
        EXPECT_EQ(e.Code(), DWORD(ERROR_ACCESS_DENIED));
    }
    key.reset();
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\S1CFrameworkTest");
}

TEST(StartedByHand, DispatcherFailureGoesToTheEventLogUnderTheExeName) {
    ScriptedService service;
    RecordingBoxes boxes;
    RecordingEventLog events;
    plat::ServiceApplication app(boxes, events);
    app.CreateForm(service);
    // Without switches the program tries to run as a service. The test process was not started by
    // the service manager, so the dispatcher refuses at once and Run returns 1.
    EXPECT_EQ(app.Run({}), 1);
    ASSERT_EQ(events.entries.size(), 1u);
    EXPECT_EQ(events.entries[0], plat::ExeFileName() + L"|" +
                                     plat::SystemErrorText(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
    // The failure comes before any service thread exists, so no handler has run.
    EXPECT_TRUE(service.calls.empty());
}
