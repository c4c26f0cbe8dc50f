// The exchange thread driving the controller and the stand-in client.

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>

#include "ControllerFixture.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "service/ServiceThreadUnit.h"
#include "support/FailingWait.h"

using testing_support::ControllerFixture;

namespace {

using Lines = std::vector<std::wstring>;

struct ExchangeThread : ControllerFixture {
    static Lines Masked(Lines lines) { return testing_support::WithHandleMasked(std::move(lines)); }

    // A thread whose body ends on its own, not told to: false if it is still
    // running after the time given.
    static bool EndsWithin(const TExchTread& thread, DWORD ms) {
        for (DWORD waited = 0; !thread.Finished(); waited += 50) {
            if (waited >= ms) return false;
            ::Sleep(50);
        }
        return true;
    }
};

// The ids of the processes, running or suspended, made from this executable.
std::vector<DWORD> ProcessesOf(const std::wstring& exe) {
    plat::UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) throw plat::Error::FromLastError(L"CreateToolhelp32Snapshot");
    std::vector<DWORD> found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry)) {
        plat::UniqueHandle process(
            ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (!process) continue;
        std::wstring image(32768, L'\0');
        DWORD size = static_cast<DWORD>(image.size());
        if (!::QueryFullProcessImageNameW(process.get(), 0, image.data(), &size)) continue;
        image.resize(size);
        if (plat::EqualsNoCase(image, exe)) found.push_back(entry.th32ProcessID);
    }
    return found;
}

TEST_F(ExchangeThread, WholeCycleInBothCloseModes) {
    for (const bool wmClose : {true, false}) {
        SCOPED_TRACE(wmClose ? "WM_CLOSE" : "flag file");
        testing_support::StandInFolder client;
        ServiceSettings s = FileInfobase(wmClose);
        s.BinPath = client.Exe();
        WriteSettings(s);
        ::DeleteFileW(FlagPath().c_str());
        const size_t before = LogLines().size();

        std::atomic<int> progress{0};
        TExchTread thread(true, ThreadEnv());
        thread.SetStopProgress([&] { ++progress; });
        EXPECT_EQ(thread.MTP, nullptr);
        thread.Start();
        ASSERT_TRUE(client.WaitFor(L"visible main 0", 10000));  // found and hidden
        EXPECT_FALSE(thread.Finished());
        EXPECT_EQ(progress, 0);  // no stop, no progress
        const DWORD pid = client.LastPid();

        thread.Terminate();
        thread.WaitFor();
        EXPECT_TRUE(thread.Finished());
        EXPECT_FALSE(thread.FatalException());
        EXPECT_EQ(thread.MTP, nullptr);
        EXPECT_FALSE(ProcessRuns(pid));
        EXPECT_TRUE(client.Has(wmClose ? L"wm_close" : L"flag seen"));
        EXPECT_EQ(plat::FileExists(FlagPath()), !wmClose);
        const Lines lines = LogLines();
        EXPECT_EQ(Masked(Lines(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end())),
                  (Lines{L"Старт 1c...", L"#", L"Остановка 1c...", L"1c остановлено..."}));
    }
}

TEST_F(ExchangeThread, TerminatedBeforeStartDoesNothingAtAll) {
    WriteSettings(FileInfobase(true));
    {
        TExchTread thread(true, ThreadEnv());
        thread.Terminate();
        thread.Start();
        thread.WaitFor();
        EXPECT_TRUE(thread.Finished());
    }
    { TExchTread neverStarted(true, ThreadEnv()); }
    EXPECT_FALSE(plat::FileExists(standIn.RecordPath()));                 // no client launched
    EXPECT_FALSE(plat::DirectoryExists(temp.Path() + L"!1C Log Files"));  // nothing logged
}

// Terminated while the client is still becoming ready: noticed once it is
// ready, before any watch step. The main window is then looked up once and
// closed by WM_CLOSE, with no need for the stop limit.
TEST_F(ExchangeThread, TerminationDuringLaunchSkipsTheWatchSteps) {
    WriteSettings(FileInfobase(true));
    standIn.Set(L"ReadyDelayMs", L"1500");
    TExchTread thread(true, ThreadEnv(5000));
    thread.Start();
    ASSERT_TRUE(standIn.WaitFor(L"start", 5000));
    thread.Terminate();
    const ULONGLONG began = ::GetTickCount64();
    thread.WaitFor();
    const ULONGLONG took = ::GetTickCount64() - began;
    EXPECT_GE(took, 1000u);
    EXPECT_LT(took, 4500u);
    EXPECT_FALSE(thread.FatalException());
    EXPECT_TRUE(standIn.Has(L"ready"));
    EXPECT_TRUE(standIn.Has(L"wm_close"));
    EXPECT_TRUE(standIn.Has(L"exit 0 (closed)"));
    EXPECT_FALSE(ProcessRuns(standIn.LastPid()));
    // Ready for input may come a moment before the window exists: the close
    // request then waits for it, and says so.
    Lines lines = LogLines();
    lines.erase(
        std::remove(lines.begin(), lines.end(),
                    L"Главное окно 1с пока не найдено: WM_CLOSE будет отправлено, когда оно появится"),
        lines.end());
    EXPECT_EQ(Masked(lines), (Lines{L"Старт 1c...", L"#", L"Остановка 1c...", L"1c остановлено..."}));
}

TEST_F(ExchangeThread, ClientThatNeverBecomesReadyIsBoundByTheStopLimit) {
    WriteSettings(FileInfobase(false));
    standIn.Set(L"NeverReady", L"1");
    std::atomic<int> progress{0};
    TExchTread thread(true, ThreadEnv(2000));
    thread.SetStopProgress([&] { ++progress; });
    thread.Start();
    ASSERT_TRUE(standIn.WaitFor(L"start", 5000));
    // The timing under test: the client has been not ready for a while when
    // the stop begins, and the limit counts from the stop, not the launch.
    ::Sleep(500);
    thread.Terminate();
    const ULONGLONG began = ::GetTickCount64();
    thread.WaitFor();
    const ULONGLONG took = ::GetTickCount64() - began;
    EXPECT_GE(took, 1500u);
    EXPECT_LT(took, 8000u);
    EXPECT_GE(progress, 2);
    EXPECT_FALSE(ProcessRuns(standIn.LastPid()));
    EXPECT_TRUE(LogHasLineStartingWith(L"1с не закрылось за 2 с (StopTimeout"));
    EXPECT_EQ(LogLines().back(), L"1c остановлено...");
}

TEST_F(ExchangeThread, ErrorInTheBodyIsKept) {
    WriteSettings(FileInfobase(false));
    ExchangeEnvironment env = ThreadEnv();
    env.controller.loadLogon = []() -> InfobaseLogon { throw plat::Error(L"no logon store"); };
    TExchTread thread(true, env);
    thread.Start();
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(thread.MTP, nullptr);
    ASSERT_TRUE(thread.FatalException());
    try {
        std::rethrow_exception(thread.FatalException());
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.Message(), L"no logon store");
    }
    EXPECT_FALSE(plat::FileExists(standIn.RecordPath()));  // nothing launched
    EXPECT_EQ(LogLines(), (Lines{L"Старт 1c..."}));
}

// An error that ends the watch after the launch (here its wait fails, as a
// broken handle would make it) closes the running client in order, as a stop
// does: the close request, then, for a client that ignores it, the stop limit
// and force. The error is kept for the module's stop to report.
TEST_F(ExchangeThread, ErrorAfterTheLaunchClosesTheClientInOrder) {
    const Lines closed{L"Старт 1c...", L"#", L"Остановка 1c...", L"1c остановлено..."};
    const Lines forced{L"Старт 1c...", L"#", L"Остановка 1c...",
                       L"1с не закрылось за 2 с (StopTimeout в разделе [Service] файла Service.ini): "
                       L"процесс 1с завершается принудительно",
                       L"1c остановлено..."};
    const struct {
        const char* name;
        bool wmClose;
        bool ignoreClose;
        const wchar_t* request;  // the stand-in's record of the close request
    } cases[] = {
        {"WM_CLOSE", true, false, L"wm_close"},
        {"flag file", false, false, L"flag seen"},
        {"WM_CLOSE ignored", true, true, L"wm_close ignored"},
        {"flag file ignored", false, true, L"flag seen ignored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::StandInFolder client;
        if (c.ignoreClose) client.Set(L"IgnoreClose", L"1");
        ServiceSettings s = FileInfobase(c.wmClose);
        s.BinPath = client.Exe();
        WriteSettings(s);
        ::DeleteFileW(FlagPath().c_str());
        const size_t before = LogLines().size();

        testing_support::FailingWait wait;
        ExchangeEnvironment env = ThreadEnv(c.ignoreClose ? 2000 : 20000);
        env.systemWait = wait.Call();
        TExchTread thread(true, env);
        thread.Start();
        ASSERT_TRUE(client.WaitFor(L"visible main 0", 10000)) << LogText();
        const DWORD pid = client.LastPid();
        wait.Now();
        ASSERT_TRUE(EndsWithin(thread, 15000));
        EXPECT_FALSE(thread.Terminated());  // nobody asked it to stop

        EXPECT_FALSE(ProcessRuns(pid));
        EXPECT_TRUE(client.Has(c.request));
        EXPECT_EQ(client.Has(L"exit 0 (closed)"), !c.ignoreClose);
        EXPECT_FALSE(thread.ClientLeftRunning());
        const Lines lines = LogLines();
        EXPECT_EQ(Masked(Lines(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end())),
                  c.ignoreClose ? forced : closed);
        ASSERT_TRUE(thread.FatalException());
        try {
            std::rethrow_exception(thread.FatalException());
        } catch (const plat::Error& e) {
            EXPECT_EQ(e.Call(), L"MsgWaitForMultipleObjectsEx");
            EXPECT_EQ(e.Code(), testing_support::FailingWait::kCode);
        }
        thread.WaitFor();
        EXPECT_EQ(thread.MTP, nullptr);
    }
}

// An error while the client is still suspended, before it is in its job,
// ends it there: it never runs a step, and nothing of it is left.
TEST_F(ExchangeThread, ErrorBeforeTheClientRunsEndsItSuspended) {
    WriteSettings(FileInfobase(false));
    ExchangeEnvironment env = ThreadEnv();
    std::vector<DWORD> suspended;
    env.controller.makeJob = [&]() -> HANDLE {
        suspended = ProcessesOf(standIn.Exe());
        throw plat::Error(L"no job");
    };
    TExchTread thread(true, env);
    thread.Start();
    thread.WaitFor();
    // The client existed, suspended, when the error came.
    ASSERT_EQ(suspended.size(), 1u);
    // Ending a process is not waited for by the call that ends it.
    plat::UniqueHandle client(::OpenProcess(SYNCHRONIZE, FALSE, suspended[0]));
    if (client) {
        EXPECT_EQ(::WaitForSingleObject(client.get(), 5000), WAIT_OBJECT_0);
    }
    EXPECT_FALSE(plat::FileExists(standIn.RecordPath()));  // not one line of its own
    ASSERT_TRUE(thread.FatalException());
    EXPECT_EQ(plat::ErrorText(thread.FatalException()), L"no job");
    EXPECT_EQ(LogLines(), (Lines{L"Старт 1c..."}));
}

TEST_F(ExchangeThread, ClientGoneBeforeTheStopIsNotStopped) {
    WriteSettings(FileInfobase(false));
    standIn.Set(L"ExitAfterMs", L"500");
    TExchTread thread(true, ThreadEnv());
    thread.Start();
    ASSERT_TRUE(standIn.WaitFor(L"exit 0 (on its own)", 10000));
    // The stop comes once the client's process has ended, not just said so.
    ASSERT_TRUE(WaitForExit(standIn.LastPid(), 5000));
    thread.Terminate();
    thread.WaitFor();
    EXPECT_FALSE(plat::FileExists(FlagPath()));
    EXPECT_EQ(LogLines(), (Lines{L"Старт 1c..."}));
}

// From the settings read once, each part gets what it reads, in its own units.
TEST(ExchangeSetup, EachPartGetsItsSettingsInItsUnits) {
    testing_support::TempDir dir(L"setup");
    const std::wstring ini = dir / L"Service.ini";
    struct Case {
        const char* text;
        const wchar_t* basePath;
        bool wmClose;
        ULONGLONG stopLimitMs;
        bool wakeOnClientEnd;
        const wchar_t* clientArguments;
        ULONGLONG hungAfterMs, mendAfterMs;
    };
    const Case cases[] = {
        {"", L"", false, 180000, false, L"", 0, 0},  // the hang check off by default
        {"[Paths]\r\nBasePath=D:\\Base\r\n[Info]\r\nwm_close=1\r\n[Service]\r\nStopTimeout=7\r\n"
         "RestartClient=1\r\nClientArguments=/UC1\r\nHungAfter=30\r\nRestartBlockedAfter=15\r\n",
         L"D:\\Base", true, 7000, true, L"/UC1", 30000, 900000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testing_support::WriteBytes(ini, c.text);
        const ExchangeOptions options = ReadExchangeOptions(ini);
        const ControllerSettings controller = ControllerSettingsOf(options);
        EXPECT_EQ(controller.client.BasePath, c.basePath);
        EXPECT_EQ(controller.client.WMClose, c.wmClose);
        EXPECT_EQ(controller.stopLimitMs, c.stopLimitMs);
        EXPECT_EQ(controller.wakeOnClientEnd, c.wakeOnClientEnd);
        EXPECT_EQ(controller.clientArguments, c.clientArguments);
        const HealthTiming health = HealthTimingOf(options);
        EXPECT_EQ(health.hungAfterMs, c.hungAfterMs);
        EXPECT_EQ(health.mendAfterMs, c.mendAfterMs);
    }
}

}  // namespace
