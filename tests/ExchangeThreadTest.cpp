// The exchange thread driving the controller and the stand-in client.

#include <algorithm>
#include <atomic>

#include "ControllerFixture.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "service/ServiceThreadUnit.h"

using testing_support::ControllerFixture;

namespace {

using Lines = std::vector<std::wstring>;

struct ExchangeThread : ControllerFixture {
    static Lines Masked(Lines lines) { return testing_support::WithHandleMasked(std::move(lines)); }
};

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
        TExchTread thread(true, Env());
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
        TExchTread thread(true, Env());
        thread.Terminate();
        thread.Start();
        thread.WaitFor();
        EXPECT_TRUE(thread.Finished());
    }
    { TExchTread neverStarted(true, Env()); }
    EXPECT_FALSE(plat::FileExists(standIn.RecordPath()));                 // no client launched
    EXPECT_FALSE(plat::DirectoryExists(temp.Path() + L"!1C Log Files"));  // nothing logged
}

// Terminated while the client is still becoming ready: noticed once it is
// ready, before any watch step. The main window is then looked up once and
// closed by WM_CLOSE, with no need for the stop limit.
TEST_F(ExchangeThread, TerminationDuringLaunchSkipsTheWatchSteps) {
    WriteSettings(FileInfobase(true));
    standIn.Set(L"ReadyDelayMs", L"1500");
    TExchTread thread(true, Env(5000));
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
    TExchTread thread(true, Env(2000));
    thread.SetStopProgress([&] { ++progress; });
    thread.Start();
    ASSERT_TRUE(standIn.WaitFor(L"start", 5000));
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
    ControllerEnvironment env = Env();
    env.loadLogon = []() -> InfobaseLogon { throw plat::Error(L"no logon store"); };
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

TEST_F(ExchangeThread, ClientGoneBeforeTheStopIsNotStopped) {
    WriteSettings(FileInfobase(false));
    standIn.Set(L"ExitAfterMs", L"500");
    TExchTread thread(true, Env());
    thread.Start();
    ASSERT_TRUE(standIn.WaitFor(L"exit 0 (on its own)", 10000));
    ::Sleep(600);
    thread.Terminate();
    thread.WaitFor();
    EXPECT_FALSE(plat::FileExists(FlagPath()));
    EXPECT_EQ(LogLines(), (Lines{L"Старт 1c..."}));
}

}  // namespace
