// The exchange thread launching again a client that ends on its own
// ([Service] RestartClient), with the stand-in client.

#include <algorithm>
#include <cwctype>
#include <memory>

#include "ControllerFixture.h"
#include "platform/IniFile.h"
#include "service/ServiceThreadUnit.h"

namespace {

using testing_support::ControllerFixture;

const std::wstring kRestartHead = L"Перезапуск 1c: процесс завершился сам с кодом ";
const std::wstring kExitedOnItsOwn = L"exit 7 (on its own)";

struct RestartTest : ControllerFixture {
    std::unique_ptr<TExchTread> thread;

    void SetUp() override {
        WriteSettings(FileInfobase(false));
        standIn.Set(L"ExitAfterMs", L"300");
        standIn.Set(L"ExitCode", L"7");
    }
    void TearDown() override {
        if (thread) Stop();
    }

    void SetRestart(const wchar_t* value) const {
        plat::IniFile(IniPath()).WriteString(L"Service", L"RestartClient", value);
    }
    void Start() {
        thread = std::make_unique<TExchTread>(true, ThreadEnv());
        thread->Start();
    }
    // Terminate and wait; the time it took.
    ULONGLONG Stop() {
        const ULONGLONG begun = ::GetTickCount64();
        thread->Terminate();
        thread->WaitFor();
        thread.reset();
        return ::GetTickCount64() - begun;
    }

    size_t Count(const std::wstring& event) const {
        const std::vector<std::wstring> events = standIn.Events();
        return static_cast<size_t>(std::count(events.begin(), events.end(), event));
    }
    bool WaitForCount(const std::wstring& event, size_t n, DWORD timeoutMs) const {
        const ULONGLONG until = ::GetTickCount64() + timeoutMs;
        while (Count(event) < n) {
            if (::GetTickCount64() >= until) return false;
            ::Sleep(50);
        }
        return true;
    }
    std::vector<std::wstring> ControllerLines() const {
        std::vector<std::wstring> lines;
        for (const std::wstring& line : LogLines())
            if (line == L"Старт 1c..." || line.rfind(kRestartHead, 0) == 0) lines.push_back(line);
        return lines;
    }
};

TEST_F(RestartTest, OffUnlessSwitchedOnTheClientStaysEnded) {
    size_t runs = 0;
    for (const wchar_t* value : {L"", L"0", L"yes"}) {  // "": the key left out
        SCOPED_TRACE(value);
        if (*value) SetRestart(value);
        Start();
        ++runs;
        ASSERT_TRUE(WaitForCount(kExitedOnItsOwn, runs, 10000));
        ::Sleep(2500);  // past the first pause and the watch step that would notice
        Stop();
        // One launch per run, nothing launched again.
        EXPECT_EQ(ControllerLines(), std::vector<std::wstring>(runs, L"Старт 1c..."));
        EXPECT_EQ(Count(L"start"), runs);
    }
}

TEST_F(RestartTest, LaunchesAgainWithTheExitCodeAndADoublingPauseThenStopsTheNewClient) {
    SetRestart(L"1");
    Start();
    ASSERT_TRUE(WaitForCount(kExitedOnItsOwn, 2, 15000));
    standIn.Set(L"ExitAfterMs", L"0");  // the third client stays until it is closed
    ASSERT_TRUE(WaitForCount(L"ready", 3, 15000));
    const DWORD third = standIn.LastPid();
    Stop();

    EXPECT_EQ(ControllerLines(), (std::vector<std::wstring>{
                                     L"Старт 1c...",
                                     kRestartHead + L"7, пауза 1 с",
                                     L"Старт 1c...",
                                     kRestartHead + L"7, пауза 2 с",
                                     L"Старт 1c...",
                                 }));
    // The stop closed the relaunched client the configured way.
    const std::vector<std::wstring> log = LogLines();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 2], L"Остановка 1c...");
    EXPECT_EQ(log.back(), L"1c остановлено...");
    EXPECT_TRUE(standIn.Has(L"flag seen"));
    EXPECT_FALSE(ProcessRuns(third));
    EXPECT_EQ(Count(L"start"), 3u);
}

TEST_F(RestartTest, AnEndedClientsOwnProcessesEndBeforeItIsLaunchedAgain) {
    // Each client starts a helper process that outlives it: never more than
    // one client session at a time.
    standIn.Set(L"Child", L"1");
    SetRestart(L"1");
    Start();
    ASSERT_TRUE(WaitForCount(L"start", 3, 20000));  // two relaunches
    standIn.Set(L"ExitAfterMs", L"0");
    ASSERT_TRUE(WaitForCount(L"ready", 3, 15000));
    std::vector<DWORD> helpers;
    for (const std::wstring& event : standIn.Events()) {
        // "child failed <error>": the stand-in could not start its helper (seen once on a loaded machine).
        if (event.rfind(L"child failed", 0) == 0) ADD_FAILURE() << plat::ToUtf8(event);
        if (event.rfind(L"child ", 0) == 0 && event.size() > 6 && std::iswdigit(event[6]))
            helpers.push_back(static_cast<DWORD>(std::stoul(event.substr(6))));
    }
    ASSERT_GE(helpers.size(), 3u) << "the clients did not start their helpers";
    // The helpers of the two ended clients are gone; the running client's stays.
    for (size_t i = 0; i + 1 < helpers.size(); ++i)
        EXPECT_FALSE(ProcessRuns(helpers[i])) << "helper " << helpers[i] << " of an ended client";
    EXPECT_TRUE(ProcessRuns(helpers.back()));
    Stop();
    EXPECT_FALSE(ProcessRuns(helpers.back()));
}

TEST_F(RestartTest, TheRelaunchedClientsWindowIsFoundHiddenAndClosedByWmClose) {
    WriteSettings(FileInfobase(true));
    SetRestart(L"1");
    // The first client lives long enough for its window to be found and
    // hidden on a busy machine too; the one launched again stays.
    standIn.Set(L"ExitAfterMs", L"2000");
    Start();
    ASSERT_TRUE(WaitForCount(L"visible main 0", 1, 10000));
    standIn.Set(L"ExitAfterMs", L"0");
    ASSERT_TRUE(WaitForCount(kExitedOnItsOwn, 1, 10000));
    ASSERT_TRUE(WaitForCount(L"ready", 2, 10000));
    // Each client's main window hidden: the search starts over for the new one.
    ASSERT_TRUE(WaitForCount(L"visible main 0", 2, 5000));
    Stop();
    EXPECT_EQ(Count(L"wm_close"), 1u);
    EXPECT_EQ(Count(L"exit 7 (closed)"), 1u);
    EXPECT_EQ(LogLines().back(), L"1c остановлено...");
}

TEST_F(RestartTest, NoRestartOnceAStopHasBegunAndThePauseEndsWithIt) {
    SetRestart(L"1");
    Start();
    // After the first restart the pause is 2 s: a stop in it must end it at once.
    ASSERT_TRUE(WaitForCount(kExitedOnItsOwn, 2, 15000));
    ::Sleep(800);  // the watch step noticed the end at once (it waits on the process): the pause runs
    const ULONGLONG stopMs = Stop();
    ::Sleep(2500);  // a relaunch that ignored the stop would show by now

    EXPECT_EQ(Count(L"start"), 2u);
    EXPECT_LT(stopMs, 1500u) << "the pause did not end with the stop";
    const std::vector<std::wstring> lines = ControllerLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::wstring& l) { return l.rfind(kRestartHead, 0) == 0; }),
              1);
}

}  // namespace
