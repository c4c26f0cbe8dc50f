// The service module in this process, driven through the framework's runner
// as the service control manager would drive it: the paths Wine never
// delivers (shutdown, preshutdown) and errors leaving a handler. The log goes
// to a temp folder of the test's own (TMP), the client is the stand-in.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fixtures/StandIn.h"
#include "platform/Error.h"
#include "platform/ServiceApp.h"
#include "platform/Text.h"
#include "service/LogUnit.h"
#include "service/main.h"
#include "shared/ServiceSettings.h"
#include "support/DayLog.h"
#include "support/FailingWait.h"
#include "support/ModuleRun.h"
#include "support/ServiceRecorders.h"
#include "support/TestSupport.h"

namespace ts = testing_support;

namespace {

using testing_support::RecordingEventLog;
using testing_support::RecordingStatus;

size_t Count(const std::vector<std::wstring>& log, const std::wstring& message) {
    return static_cast<size_t>(std::count(log.begin(), log.end(), message));
}

const wchar_t kLastBanner[] = L"----------------------Thread Tarminated------------------";

class ModuleInProcess : public ::testing::Test, protected ts::ModuleRun {};

}  // namespace

TEST_F(ModuleInProcess, PreshutdownDoesTheStopAndLaterRequestsFindNothing) {
    {
        plat::ServiceRunner runner(module, status, events);
        runner.Begin();
        ASSERT_TRUE(status.WaitFor(SERVICE_RUNNING));
        ASSERT_TRUE(client.WaitFor(L"visible main 0", 20000));
        runner.Controller(SERVICE_CONTROL_PRESHUTDOWN);
        runner.Controller(SERVICE_CONTROL_SHUTDOWN);
        runner.Controller(SERVICE_CONTROL_STOP);
        runner.Wait();
    }
    module.ServiceShutdown();  // the reference is empty: nothing happens
    module.ServiceStop(*std::make_unique<bool>(true));
    EXPECT_EQ(status.State(), DWORD(SERVICE_STOPPED));
    EXPECT_TRUE(events.entries.empty());
    EXPECT_TRUE(client.Has(L"flag seen"));
    const std::vector<std::wstring> log = Log();
    EXPECT_EQ(Count(log, L"Termination"), 1u);
    EXPECT_EQ(Count(log, L"1c остановлено..."), 1u);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), kLastBanner);
    EXPECT_EQ(module.ExchangeThread(), nullptr);
}

TEST_F(ModuleInProcess, ShutdownEndsTheClientAndReportsProgressMeanwhile) {
    client.Set(L"CloseDelayMs", L"2500");
    plat::ServiceRunner runner(module, status, events);
    runner.Begin();
    ASSERT_TRUE(status.WaitFor(SERVICE_RUNNING));
    ASSERT_TRUE(client.WaitFor(L"visible main 0", 20000));
    runner.Controller(SERVICE_CONTROL_SHUTDOWN);
    runner.Wait();
    std::vector<DWORD> checkPoints;
    for (const SERVICE_STATUS& s : status.reports)
        if (s.dwCurrentState == SERVICE_STOP_PENDING) checkPoints.push_back(s.dwCheckPoint);
    ASSERT_GE(checkPoints.size(), 3u);  // about two a second while the client closes
    for (size_t i = 1; i < checkPoints.size(); ++i) EXPECT_EQ(checkPoints[i], checkPoints[i - 1] + 1);
    EXPECT_EQ(status.State(), DWORD(SERVICE_STOPPED));
    const std::vector<std::wstring> log = Log();
    EXPECT_EQ(Count(log, L"Остановка 1c..."), 1u);
    EXPECT_EQ(log.back(), kLastBanner);
}

TEST_F(ModuleInProcess, ThreadEndedByAnErrorIsNamedInTheLog) {
    // The logon cannot be read: the thread's body ends with an error.
    module.ClientEnvironment.controller.loadLogon = []() -> InfobaseLogon {
        throw plat::Error(L"Cannot read the logon.");
    };
    plat::ServiceRunner runner(module, status, events);
    runner.Begin();
    ASSERT_TRUE(status.WaitFor(SERVICE_RUNNING));
    // The error ends the thread before the stop: a stop that came first
    // would find the thread not yet begun, and its body would be skipped.
    ASSERT_NE(module.ExchangeThread(), nullptr);
    ASSERT_EQ(::WaitForSingleObject(module.ExchangeThread()->Handle(), 20000), WAIT_OBJECT_0);
    runner.Controller(SERVICE_CONTROL_STOP);
    runner.Wait();
    EXPECT_EQ(status.State(), DWORD(SERVICE_STOPPED));
    const std::vector<std::wstring> log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), kLastBanner);
    EXPECT_EQ(log[log.size() - 2],
              L"Поток обмена с 1с завершился с ошибкой: Cannot read the logon. Процесс 1с мог остаться "
              L"запущенным");
    EXPECT_EQ(Count(log, L"Остановка 1c..."), 0u);
}

TEST_F(ModuleInProcess, ErrorAfterTheLaunchClosesTheClientAndTheStopSaysSo) {
    // The watch step's wait fails while the client runs: the thread closes
    // the client in order and ends; the service runs on until it is stopped.
    ts::FailingWait wait;
    module.ClientEnvironment.systemWait = wait.Call();
    plat::ServiceRunner runner(module, status, events);
    runner.Begin();
    ASSERT_TRUE(status.WaitFor(SERVICE_RUNNING));
    ASSERT_TRUE(client.WaitFor(L"visible main 0", 20000));
    const DWORD pid = client.LastPid();
    wait.Now();
    // Not an assertion: the service must be stopped whatever happened.
    EXPECT_TRUE(client.WaitFor(L"exit 0 (closed)", 20000));
    ASSERT_NE(module.ExchangeThread(), nullptr);
    module.ExchangeThread()->WaitFor();
    EXPECT_EQ(status.State(), DWORD(SERVICE_RUNNING));
    runner.Controller(SERVICE_CONTROL_STOP);
    runner.Wait();

    EXPECT_EQ(status.State(), DWORD(SERVICE_STOPPED));
    EXPECT_EQ(status.reports.back().dwWin32ExitCode, DWORD(ERROR_EXCEPTION_IN_SERVICE));
    EXPECT_TRUE(client.Has(L"flag seen"));
    HANDLE gone = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (gone) {
        EXPECT_EQ(::WaitForSingleObject(gone, 0), WAIT_OBJECT_0);
        ::CloseHandle(gone);
    }
    const std::vector<std::wstring> log = ts::WithHandleMasked(Log());
    const std::vector<std::wstring> tail{
        L"Старт 1c...",
        L"#",
        L"Остановка 1c...",
        L"1c остановлено...",
        L"Termination",
        L"Ждем закрытия 1с",
        L"Поток обмена с 1с завершился с ошибкой: System Error.  Code: " +
            std::to_wstring(ts::FailingWait::kCode) + L". " +
            plat::SystemErrorText(ts::FailingWait::kCode) + L" Процесс 1с мог остаться запущенным",
        kLastBanner};
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(std::vector<std::wstring>(log.end() - static_cast<std::ptrdiff_t>(tail.size()), log.end()),
              tail);
}

TEST_F(ModuleInProcess, ALogThatCannotBeWrittenChangesNoStepOfStartOrStop) {
    // Each case blocks the log from one moment on: a file takes the log
    // folder's name (a new TMP for the moment it lasts).
    const struct {
        const char* name;
        bool fromStart;  // else from the stop on
    } cases[] = {{"from the start", true}, {"from the stop", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ts::StandInFolder own;
        ServiceSettings settings;
        settings.BinPath = own.Exe();
        settings.BasePath = base.Path().substr(0, base.Path().size() - 1);
        SaveSettings(settings, ini);
        ts::TempDir blocked{L"blocked"};
        ts::WriteBytes(blocked.Path() + L"!1C Log Files", "x");
        RecordingStatus states;
        RecordingEventLog notes;
        TService1C fresh;
        fresh.ClientEnvironment = module.ClientEnvironment;
        plat::ServiceRunner runner(fresh, states, notes);
        {
            std::unique_ptr<ts::ScopedEnv> elsewhere;
            if (c.fromStart) elsewhere = std::make_unique<ts::ScopedEnv>(L"TMP", blocked.Path());
            runner.Begin();
            ASSERT_TRUE(states.WaitFor(SERVICE_RUNNING));
            ASSERT_TRUE(own.WaitFor(L"visible main 0", 20000)) << "no client";
            if (!elsewhere) elsewhere = std::make_unique<ts::ScopedEnv>(L"TMP", blocked.Path());
            runner.Controller(SERVICE_CONTROL_STOP);
            runner.Wait();
        }
        EXPECT_EQ(states.State(), DWORD(SERVICE_STOPPED));
        EXPECT_EQ(states.reports.back().dwWin32ExitCode, DWORD(NO_ERROR));
        EXPECT_TRUE(own.Has(L"flag seen")) << "the client was not closed in order";
        EXPECT_EQ(fresh.ExchangeThread(), nullptr);
        // No handler failed: the framework reported nothing.
        for (const std::wstring& entry : notes.entries)
            EXPECT_EQ(entry.find(L"Service failed"), std::wstring::npos) << plat::ToUtf8(entry);
    }
}
