// The client's health while it runs: windows it shows, a main window that
// stops answering, and the opt-in relaunch of a blocked client. The exchange
// thread drives the stand-in client for real; the event log is recorded.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "ControllerFixture.h"
#include "platform/IniFile.h"
#include "service/ClientHealth.h"
#include "service/LogRetention.h"
#include "service/ServiceThreadUnit.h"
#include "shared/ServiceIdentity.h"
#include "support/ServiceRecorders.h"

namespace {

using testing_support::ControllerFixture;
using Lines = std::vector<std::wstring>;

const std::wstring kBoxShown =
    L"1с показывает окно: класс \"#32770\", заголовок \"1С:Предприятие\", текст \"Нет связи с "
    L"сервером 1С:Предприятия\"";
const std::wstring kBoxGone =
    L"1с больше не показывает окно: класс \"#32770\", заголовок \"1С:Предприятие\"";
const std::wstring kNotAnsweringHead = L"1с не отвечает ";
const std::wstring kAnsweringHead = L"1с снова отвечает, не отвечало ";
const std::wstring kMendHead = L"1с перезапускается: ";

bool StartsWith(const std::wstring& text, const std::wstring& head) { return text.rfind(head, 0) == 0; }

struct Health : ControllerFixture {
    testing_support::RecordingEventLog events;
    std::unique_ptr<TExchTread> thread;

    void SetUp() override { WriteSettings(FileInfobase(true)); }
    void TearDown() override {
        if (thread) Stop();
    }

    void SetService(const wchar_t* key, const wchar_t* value) const {
        plat::IniFile(IniPath()).WriteString(L"Service", key, value);
    }
    // Checks every 300 ms, an answer due within 200 ms.
    void Start(ULONGLONG mendAfterMs = 0, DWORD stopLimitMs = 20000,
               std::function<BOOL(HANDLE, UINT)> endProcess = {}) {
        ExchangeEnvironment env = ThreadEnv(stopLimitMs);
        env.controller.endProcess = std::move(endProcess);
        env.events = &events;
        env.watchTiming.checkEveryMs = 300;
        env.watchTiming.answerWithinMs = 200;
        env.mendAfterMs = mendAfterMs;
        thread = std::make_unique<TExchTread>(true, env);
        thread->Start();
    }
    // A stop never hangs: one that does fails here with the log, instead of
    // holding the run until ctest's limit with nothing said.
    void EndRun() {
        constexpr DWORD kStopBoundMs = 60000;
        thread->Terminate();
        if (::WaitForSingleObject(thread->Handle(), kStopBoundMs) == WAIT_TIMEOUT) {
            ADD_FAILURE() << "the stop did not end within " << kStopBoundMs << " ms\n" << LogText();
            std::fflush(stdout);
            // The thread still runs on this fixture's members: nothing can be freed safely.
            ::ExitProcess(1);
        }
        thread->WaitFor();
    }
    void Stop() {
        EndRun();
        thread.reset();
    }

    size_t Count(const std::wstring& event) const {
        const Lines all = standIn.Events();
        return static_cast<size_t>(std::count(all.begin(), all.end(), event));
    }
    static bool WaitForCount(const testing_support::StandInFolder& client, const std::wstring& event,
                             size_t n, DWORD timeoutMs) {
        for (const ULONGLONG until = ::GetTickCount64() + timeoutMs; ::GetTickCount64() < until;
             ::Sleep(50)) {
            const Lines all = client.Events();
            if (static_cast<size_t>(std::count(all.begin(), all.end(), event)) >= n) return true;
        }
        return false;
    }
    // Among the log's lines from the `from`th on.
    size_t LinesStartingWith(const std::wstring& head, size_t from = 0) const {
        const Lines all = LogLines();
        return static_cast<size_t>(
            std::count_if(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(),
                          [&](const std::wstring& l) { return StartsWith(l, head); }));
    }
    bool WaitForLine(const std::wstring& head, DWORD timeoutMs, size_t from = 0) const {
        for (const ULONGLONG until = ::GetTickCount64() + timeoutMs; ::GetTickCount64() < until;
             ::Sleep(50))
            if (LinesStartingWith(head, from)) return true;
        return false;
    }
    // The reports as "type|id", the text checked to be the log line's.
    std::vector<std::wstring> ReportKinds() {
        std::vector<std::wstring> kinds;
        const Lines log = LogLines();
        for (const std::wstring& r : events.Reports()) {
            const size_t a = r.find(L'|'), b = r.find(L'|', a + 1), c = r.find(L'|', b + 1);
            EXPECT_EQ(r.substr(0, a), L"Service1C");
            EXPECT_NE(std::find(log.begin(), log.end(), r.substr(c + 1)), log.end()) << plat::ToUtf8(r);
            kinds.push_back(r.substr(a + 1, c - a - 1));
        }
        return kinds;
    }
};

TEST_F(Health, ShownBoxIsReportedOnceAndSoIsItsEnd) {
    standIn.Set(L"BoxAfterMs", L"500");
    standIn.Set(L"BoxForMs", L"2000");
    Start();
    ASSERT_TRUE(standIn.WaitFor(L"box closed", 20000)) << LogText();
    ASSERT_TRUE(WaitForLine(L"1с больше не показывает окно", 5000)) << LogText();
    Stop();
    EXPECT_EQ(LinesStartingWith(kBoxShown), 1u) << LogText();
    EXPECT_EQ(LinesStartingWith(kBoxGone), 1u) << LogText();
    // The box is up while the main window keeps answering: no silence is said.
    EXPECT_EQ(LinesStartingWith(kNotAnsweringHead), 0u) << LogText();
    EXPECT_EQ(ReportKinds(), (std::vector<std::wstring>{L"W|1001", L"I|1002"}));
    EXPECT_EQ(Count(L"start"), 1u);
}

TEST_F(Health, BoxShownBeforeTheMainWindowWasHiddenIsReportedToo) {
    // Shown at once: before the watch knows the main window, it is found by
    // the look at what is shown already.
    standIn.Set(L"BoxAfterMs", L"1");
    Start();
    ASSERT_TRUE(standIn.WaitFor(L"box shown", 20000));
    ASSERT_TRUE(WaitForLine(kBoxShown, 5000)) << LogText();
    Stop();
    EXPECT_EQ(LinesStartingWith(kBoxShown), 1u) << LogText();
    EXPECT_EQ(ReportKinds(), std::vector<std::wstring>{L"W|1001"});
}

TEST_F(Health, SilenceAsLongAsHungAfterIsReportedOnceAShortOneNot) {
    struct Case {
        const wchar_t* hangForMs;
        bool reported;
    };
    for (const Case c : {Case{L"4000", true}, Case{L"400", false}}) {
        SCOPED_TRACE(plat::ToUtf8(c.hangForMs));
        testing_support::StandInFolder client;
        ServiceSettings s = FileInfobase(true);
        s.BinPath = client.Exe();
        WriteSettings(s);
        SetService(L"HungAfter", L"2");
        client.Set(L"HangAfterMs", L"500");
        client.Set(L"HangForMs", c.hangForMs);
        const size_t before = events.Reports().size();
        const size_t linesBefore = LogLines().size();
        Start();
        ASSERT_TRUE(client.WaitFor(L"hang ends", 20000)) << LogText();
        if (c.reported) {
            // The check sent during the silence is answered once the client handles messages again.
            ASSERT_TRUE(WaitForLine(kAnsweringHead, 20000, linesBefore)) << LogText();
        } else {
            ::Sleep(1500);  // past the next check and its answer: a silence said now would be seen
        }
        Stop();
        const size_t said = c.reported ? 1u : 0u;
        EXPECT_EQ(LinesStartingWith(kNotAnsweringHead, linesBefore), said) << LogText();
        EXPECT_EQ(LinesStartingWith(kAnsweringHead, linesBefore), said) << LogText();
        EXPECT_EQ(events.Reports().size() - before, 2 * said);
    }
    EXPECT_EQ(ReportKinds(), (std::vector<std::wstring>{L"W|1003", L"I|1004"}));
}

TEST_F(Health, BlockedClientIsRelaunchedOnlyWhenAsked) {
    struct Case {
        const char* what;
        const wchar_t* key;  // the stand-in's misbehaviour
        ULONGLONG mendAfterMs;
        const wchar_t* reasonHead;  // empty: no relaunch
    };
    const Case cases[] = {
        {"a box, relaunch asked", L"BoxAfterMs", 1500,
         L"1с перезапускается: окно \"1С:Предприятие\" показано 0 мин"},
        {"no answer, relaunch asked", L"HangAfterMs", 1500, L"1с перезапускается: не отвечает 0 мин"},
        {"a box, no relaunch", L"BoxAfterMs", 0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::StandInFolder client;
        ServiceSettings s = FileInfobase(true);
        s.BinPath = client.Exe();
        WriteSettings(s);
        client.Set(c.key, L"300");
        const size_t linesBefore = LogLines().size();
        Start(c.mendAfterMs, 2000);
        const bool relaunch = *c.reasonHead != 0;
        if (relaunch) {
            ASSERT_TRUE(WaitForCount(client, L"ready", 2, 30000)) << LogText();
        } else {
            ASSERT_TRUE(client.WaitFor(L"box shown", 20000));
            ::Sleep(3000);  // twice as long as the relaunch would have waited
        }
        Stop();
        Lines lines = LogLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(linesBefore));
        const Lines all = client.Events();
        EXPECT_EQ(static_cast<size_t>(std::count(all.begin(), all.end(), L"start")), relaunch ? 2u : 1u)
            << LogText();
        if (!relaunch) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), L"Старт 1c..."), 1);
            continue;
        }
        // The reason, then the client closed as at a stop, then launched again.
        const auto reason = std::find_if(lines.begin(), lines.end(), [&](const std::wstring& l) {
            return StartsWith(l, c.reasonHead);
        });
        ASSERT_NE(reason, lines.end()) << LogText();
        EXPECT_NE(reason->find(L"(RestartBlockedAfter в разделе [Service] файла Service.ini)"),
                  std::wstring::npos);
        const Lines after(reason + 1, lines.end());
        const auto at = [&](const std::wstring& line) {
            return std::find(after.begin(), after.end(), line) - after.begin();
        };
        ASSERT_LT(at(L"Остановка 1c..."), at(L"Старт 1c...")) << LogText();
        EXPECT_LT(at(L"Старт 1c..."), static_cast<std::ptrdiff_t>(after.size())) << LogText();
        // A client that does not answer ignores the close request: ended at the stop limit.
        if (std::wstring(c.key) == L"HangAfterMs") {
            const auto forced = std::find_if(after.begin(), after.end(), [](const std::wstring& l) {
                return StartsWith(l, L"1с не закрылось за 2 с");
            });
            EXPECT_LT(forced - after.begin(), at(L"Старт 1c...")) << LogText();
        }
    }
    const std::vector<std::wstring> kinds = ReportKinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), L"W|1005"), 2);
}

TEST_F(Health, BlockedClientThatCannotBeEndedIsNotJoinedByASecondOne) {
    standIn.Set(L"HangAfterMs", L"300");
    Start(1500, 1000, [](HANDLE, UINT) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    });
    ASSERT_TRUE(WaitForLine(L"Не удалось завершить процесс 1с: ", 20000)) << LogText();
    ::Sleep(2500);  // past the restart pause and another blocked period
    EndRun();
    EXPECT_TRUE(thread->ClientLeftRunning());  // and the stop says so
    thread.reset();
    EXPECT_EQ(Count(L"start"), 1u) << LogText();
    EXPECT_EQ(LinesStartingWith(kMendHead), 1u) << LogText();
    EXPECT_EQ(LinesStartingWith(L"Старт 1c..."), 1u) << LogText();
}

// The state machine alone: what the status record says through a client's life.
TEST(ClientHealthState, StatusFollowsTheClient) {
    testing_support::RecordingEventLog events;
    std::vector<ClientStatus> published;
    HealthTiming timing;
    timing.hungAfterMs = 1000;
    timing.mendAfterMs = 5000;
    ClientHealth health(timing, {&events, [&](const ClientStatus& s) { published.push_back(s); }});
    const HWND box = reinterpret_cast<HWND>(0x1234);
    health.Launched(42);
    EXPECT_EQ(health.Status().clientPid, 42u);
    EXPECT_EQ(health.Status().relaunches, 0u);
    EXPECT_EQ(health.Status().servicePid, ::GetCurrentProcessId());
    EXPECT_EQ(health.NextDueAt(), 0u);  // nothing to wait for while healthy

    health.WindowShown(box, {L"#32770", L"", L"Текст"}, 100);
    health.WindowShown(box, {L"#32770", L"", L"Текст"}, 200);  // the same window once
    EXPECT_EQ(health.Status().window, L"#32770");              // no caption: its class
    EXPECT_EQ(health.NextDueAt(), 5100u);
    EXPECT_TRUE(health.MendReason(5099).empty());
    EXPECT_FALSE(health.MendReason(5100).empty());

    health.Unanswered(1000, 1200);
    EXPECT_FALSE(health.Status().notAnswering);  // shorter than HungAfter
    health.Tick(2000);
    EXPECT_TRUE(health.Status().notAnswering);
    health.Tick(3000);  // said once

    health.Launched(43);  // a relaunch forgets what was noticed
    EXPECT_EQ(health.Status().relaunches, 1u);
    EXPECT_EQ(health.Status().window, L"");
    EXPECT_FALSE(health.Status().notAnswering);
    health.WindowGone(box);  // of the client before: nothing to say
    health.Ended();
    EXPECT_EQ(health.Status().clientPid, 0u);
    EXPECT_EQ(events.Reports().size(), 2u);  // shown, not answering
    EXPECT_EQ(published.back().clientPid, 0u);
}

// The lines that point at a setting name the file this instance reads: a
// named instance reads Service.NAME.ini, the default one Service.ini as ever.
TEST(ClientHealthState, LinesNameTheInstancesOwnSettingsFile) {
    testing_support::TempDir temp{L"hl"};
    testing_support::ScopedEnv tmp{L"TMP", temp.Path()};
    testing_support::ScopedEnv tempVar{L"TEMP", temp.Path()};
    struct DefaultAfter {
        ~DefaultAfter() { ChooseInstance(ServiceIdentity()); }
    } defaultAfter;
    struct Case {
        const wchar_t* instance;
        std::wstring file;
    };
    for (const Case& c : {Case{L"", L"Service.ini"}, Case{L"Trade", L"Service.Trade.ini"}}) {
        SCOPED_TRACE(plat::ToUtf8(c.file));
        ChooseInstance(ServiceIdentity(c.instance));
        testing_support::RecordingEventLog events;
        HealthTiming timing;
        timing.hungAfterMs = 1000;
        timing.mendAfterMs = 60000;
        ClientHealth health(timing, {&events, {}});
        health.Launched(42);
        health.Unanswered(1000, 1200);
        health.Tick(2000);
        const std::vector<std::wstring> reports = events.Reports();
        ASSERT_EQ(reports.size(), 1u);
        const std::wstring hung = L"1с не отвечает 1 с (HungAfter в разделе [Service] файла " + c.file +
                                  L")";
        EXPECT_EQ(reports[0].substr(reports[0].size() - std::min(reports[0].size(), hung.size())), hung);
        EXPECT_EQ(
            health.MendReason(61000),
            L"1с перезапускается: не отвечает 1 мин (RestartBlockedAfter в разделе [Service] файла " +
                c.file + L")");
        EXPECT_EQ(RetentionLogLine(3, 7),
                  L"Удалено старых файлов журнала: 3 (старше 7 дн.: KeepDays в разделе [Log] файла " +
                      c.file + L")");
    }
}

}  // namespace
