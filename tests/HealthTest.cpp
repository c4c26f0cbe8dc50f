// The client's health while it runs: windows it shows, a main window that
// stops answering, and the opt-in relaunch of a blocked client. The exchange
// thread drives the stand-in client for real; the event log is recorded.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>

#include "ControllerFixture.h"
#include "platform/IniFile.h"
#include "platform/WindowPicture.h"
#include "service/AnswerRules.h"
#include "service/ClientHealth.h"
#include "service/ClientWindows.h"
#include "service/LogRetention.h"
#include "service/WindowSurvey.h"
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
    std::wstring serviceName;       // whose status record the thread keeps; empty: none
    HANDLE windowsAsked = nullptr;  // the /windows request

    void SetUp() override { WriteSettings(FileInfobase(true)); }
    void TearDown() override {
        if (thread) Stop();
    }

    void SetService(const wchar_t* key, const wchar_t* value) const {
        plat::IniFile(IniPath()).WriteString(L"Service", key, value);
    }
    void Answer(const wchar_t* text, const wchar_t* action) const {
        plat::IniFile(IniPath()).WriteString(L"Answers", text, action);
    }
    std::vector<std::wstring> LinesWith(const std::wstring& piece) const {
        std::vector<std::wstring> found;
        for (const std::wstring& line : LogLines())
            if (line.find(piece) != std::wstring::npos) found.push_back(line);
        return found;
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
        env.serviceName = serviceName;
        env.windowsAsked = windowsAsked;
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
        const wchar_t* hungAfter;  // empty: not in the file (the default 0, no check)
    };
    // The default first: the file has no HungAfter until the cases after it.
    for (const Case c :
         {Case{L"4000", false, L""}, Case{L"4000", true, L"2"}, Case{L"400", false, L"2"}}) {
        SCOPED_TRACE(plat::ToUtf8(c.hangForMs) + " " + plat::ToUtf8(c.hungAfter));
        testing_support::StandInFolder client;
        ServiceSettings s = FileInfobase(true);
        s.BinPath = client.Exe();
        WriteSettings(s);
        if (*c.hungAfter) SetService(L"HungAfter", c.hungAfter);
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
    HealthOutlets outlets;
    outlets.events = &events;
    outlets.publish = [&](const ClientStatus& s) { published.push_back(s); };
    outlets.picture = [](HWND) { return std::wstring(); };
    ClientHealth health(timing, outlets);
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
        HealthOutlets outlets;
        outlets.events = &events;
        ClientHealth health(timing, outlets);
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

namespace {

using testing_support::StandInFolder;

// A top-level window of the process with this class, waited for.
HWND WaitForWindowOf(DWORD pid, const std::wstring& className, DWORD timeoutMs) {
    struct Search {
        DWORD pid;
        std::wstring className;
        HWND found = nullptr;
    } search{pid, className};
    for (const ULONGLONG until = ::GetTickCount64() + timeoutMs; ::GetTickCount64() < until;
         ::Sleep(50)) {
        ::EnumWindows(
            [](HWND window, LPARAM param) {
                auto* s = reinterpret_cast<Search*>(param);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                if (owner != s->pid || !::IsWindowVisible(window) || ClassOf(window) != s->className)
                    return TRUE;
                s->found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
    }
    return nullptr;
}

// A stand-in started by hand (no service), ended with the test.
struct LoneStandIn {
    StandInFolder folder;
    testing_support::Child child;
    void Start() { child = testing_support::StartChild(L"\"" + folder.Exe() + L"\" ENTERPRISE"); }
};

uint32_t BigEndian(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

TEST(ClientWindowText, ControlFormatAndSeparatorCharactersAreBlanked) {
    struct Case {
        const char* what;
        std::wstring given;
        std::wstring written;
    };
    const Case cases[] = {
        {"plain text stays", L"Нет связи с сервером", L"Нет связи с сервером"},
        {"line breaks and tabs", L"a\r\nb\tc", L"a  b c"},
        {"next line, line and paragraph separators", L"a\u0085b\u2028c\u2029d", L"a b c d"},
        {"bidirectional overrides and isolates", L"\u202Eabc\u202C\u2066x\u2069", L" abc  x "},
        {"invisible format characters", L"a\u200Bb\u00ADc\uFEFFd\u061Ce\u180Ef", L"a b c d e f"},
        {"delete and C1 controls", L"a\u007Fb\u009Bc", L"a b c"},
        {"interlinear annotation", L"\uFFF9x\uFFFB", L" x "},
        {"a tag character (a pair) is one blank", L"a\U000E0041b", L"a b"},
        {"other pairs stay", L"a\U0001F600b", L"a\U0001F600b"},
        {"a lone surrogate", std::wstring(L"a") + wchar_t(0xD800) + L"b", L"a b"},
    };
    for (const Case& c : cases) EXPECT_EQ(OneLine(c.given), c.written) << c.what;
    // Cut to a line's length, a pair split by the cut leaves no half behind.
    std::wstring longText(199, L'x');
    longText += L"\U0001F600";
    const std::wstring cut = OneLine(longText);
    EXPECT_EQ(cut.size(), 200u);
    EXPECT_EQ(cut.back(), L' ');
}

TEST(AnswerRulesParse, ValuesAreReadInTheFilesOrderAndWhatIsNotUnderstoodIsSaid) {
    testing_support::TempDir dir(L"answers");
    const std::wstring ini = dir.Path() + L"Service.ini";
    // As an administrator writes it in Notepad: UTF-8, comments, any case.
    testing_support::WriteBytes(ini, plat::ToUtf8(L"[Service]\r\nStopTimeout=10\r\n[Answers]\r\n"
                                                  L"; Примеры\r\n"
                                                  L"Предупреждение безопасности = press:&Нет\r\n"
                                                  L"Нет связи с сервером=RESTART\r\n"
                                                  L"Сохранить изменения?=close\r\n"
                                                  L"Обработка обновления=ignore\r\n"
                                                  L"Что-то=press:  \r\n"
                                                  L"Вопрос=press: Да\r\n"
                                                  L"Другое=reboot\r\n"
                                                  L"=close\r\n"
                                                  L"[Log]\r\nKeepDays=3\r\n"));
    const AnswerRules read = LoadAnswerRules(ini);
    ASSERT_EQ(read.rules.size(), 5u);
    struct Expected {
        const wchar_t* text;
        AnswerAction action;
        const wchar_t* button;
    };
    const Expected expected[] = {{L"Предупреждение безопасности", AnswerAction::Press, L"Нет"},
                                 {L"Нет связи с сервером", AnswerAction::Restart, L""},
                                 {L"Сохранить изменения?", AnswerAction::Close, L""},
                                 {L"Обработка обновления", AnswerAction::Ignore, L""},
                                 {L"Вопрос", AnswerAction::Press, L"Да"}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(read.rules[i].text, expected[i].text) << i;
        EXPECT_EQ(read.rules[i].action, expected[i].action) << i;
        EXPECT_EQ(read.rules[i].button, expected[i].button) << i;
    }
    EXPECT_EQ(read.rules[0].written, L"Предупреждение безопасности=press:&Нет");
    EXPECT_EQ(read.refused, (std::vector<std::wstring>{L"Что-то=press:", L"Другое=reboot", L"=close"}));
    // (The value's blanks at its ends are the file's, not the button's: "press: Да" presses "Да".)
    EXPECT_EQ(RefusedAnswerLine(read.refused[1]),
              L"Правило раздела [Answers] не понято и не действует: Другое=reboot (значение: "
              L"press:<текст кнопки>, close, restart или ignore)");

    // The first rule that matches, the caption or the text, without case.
    EXPECT_EQ(read.Match(L"1С:Предприятие", L"НЕТ СВЯЗИ С СЕРВЕРОМ 1С:Предприятия"), &read.rules[1]);
    EXPECT_EQ(read.Match(L"Предупреждение безопасности", L"Нет связи с сервером"), &read.rules[0]);
    EXPECT_EQ(read.Match(L"1С:Предприятие", L"Конфигурация изменена"), nullptr);
    EXPECT_TRUE(LoadAnswerRules(dir.Path() + L"missing.ini").rules.empty());
}

TEST(AnswerRulesParse, AcceleratorIsIgnored) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"&Да", L"Да"}, {L"Н&ет", L"Нет"}, {L"A&&B", L"A&B"}, {L"Конец&", L"Конец"}, {L"", L""}};
    for (const auto& [given, bare] : cases) EXPECT_EQ(WithoutAccelerator(given), bare);
}

TEST(AnswerButtons, PressesTheNamedButtonOfTheBoxAndNoOther) {
    LoneStandIn client;
    client.folder.Set(L"BoxFirst", L"1");
    client.folder.Set(L"BoxYesNo", L"1");
    client.Start();
    const HWND box = WaitForWindowOf(client.child.pid, L"#32770", 20000);
    ASSERT_TRUE(box) << "the stand-in's box did not appear";
    EXPECT_FALSE(PressButton(box, L"Отмена"));  // no such button: nothing pressed
    EXPECT_TRUE(PressButton(box, L"н&ет"));
    ASSERT_TRUE(client.folder.WaitFor(L"box answer no", 10000));
    EXPECT_FALSE(client.folder.Has(L"box answer yes"));
    EXPECT_TRUE(client.folder.WaitFor(L"ready", 10000));  // its windows come after the box
}

TEST(WindowPictures, BoxIsSavedAsAPngOfItsSizeBesideTheLog) {
    testing_support::TempDir temp(L"pictures");
    testing_support::ScopedEnv tmp(L"TMP", temp.Path());
    testing_support::ScopedEnv tempVar(L"TEMP", temp.Path());
    LoneStandIn client;
    client.folder.Set(L"BoxFirst", L"1");
    client.Start();
    const HWND box = WaitForWindowOf(client.child.pid, L"#32770", 20000);
    ASSERT_TRUE(box) << "the stand-in's box did not appear";
    RECT frame{};
    ASSERT_TRUE(::GetWindowRect(box, &frame));

    // The box paints a moment after it appears: until then its picture is
    // one colour (under Wine, whose print of another process's window is
    // black, the screen copy that stands in shows what is on the screen), so
    // it is taken again until the box is drawn.
    plat::WindowPng picture = plat::PictureOf(box);
    for (int i = 0; i < 50 && !picture.bytes.empty() && picture.bytes.size() <= 1000; ++i) {
        ::Sleep(100);
        picture = plat::PictureOf(box);
    }
    ASSERT_FALSE(picture.bytes.empty()) << plat::ToUtf8(picture.why);
    std::wstring why;
    const std::wstring name = SavePictureBesideLog(picture.bytes, why);
    ASSERT_FALSE(name.empty()) << plat::ToUtf8(why);
    EXPECT_EQ(name.size(), std::wstring(L"2026.12.31_21.45.03.123_1CVantrelService_Window.png").size());
    const std::string png = testing_support::ReadBytes(LogWriter::LogFolder() + name);
    // The signature, then the header chunk with the width and the height.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(BigEndian(png, 16), static_cast<uint32_t>(frame.right - frame.left));
    EXPECT_EQ(BigEndian(png, 20), static_cast<uint32_t>(frame.bottom - frame.top));
    // The box drawn, not one colour (which compresses to a couple of hundred bytes).
    EXPECT_GT(png.size(), 1000u);
    // A second picture of the same moment gets a name of its own.
    const std::wstring second = SavePictureBesideLog(picture.bytes, why);
    EXPECT_NE(second, name);
    EXPECT_EQ(testing_support::ReadBytes(LogWriter::LogFolder() + second), picture.bytes);
}

TEST(WindowSurvey, ListsTheVisibleWindowsOfTheClientsProcessesWithTheirPictures) {
    testing_support::TempDir temp(L"survey");
    testing_support::ScopedEnv tmp(L"TMP", temp.Path());
    testing_support::ScopedEnv tempVar(L"TEMP", temp.Path());
    LoneStandIn client;
    client.folder.Set(L"BoxFirst", L"1");
    client.folder.Set(L"Child", L"1");
    plat::UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    ASSERT_TRUE(job);
    client.child = testing_support::StartChild(L"\"" + client.folder.Exe() + L"\" ENTERPRISE");
    ASSERT_TRUE(::AssignProcessToJobObject(job.get(), client.child.process.get()));
    ASSERT_TRUE(WaitForWindowOf(client.child.pid, L"#32770", 20000));
    ASSERT_TRUE(client.folder.WaitFor(L"child waiting", 20000));

    // The child started after the client was put in the job: it is in it too.
    const std::vector<DWORD> pids = ClientProcesses(job.get(), client.child.pid);
    EXPECT_EQ(pids.size(), 2u);
    EXPECT_EQ(pids.front(), client.child.pid);
    EXPECT_EQ(ClientProcesses(nullptr, 7), std::vector<DWORD>{7});

    const std::vector<std::wstring> lines = SurveyWindows(VisibleWindowsOf(pids));
    ASSERT_EQ(lines.size(), 1u);
    const std::wstring head =
        L"класс \"#32770\", заголовок \"1С:Предприятие\", текст \"Нет связи с "
        L"сервером 1С:Предприятия\", снимок " +
        LogWriter::LogFolder();
    ASSERT_EQ(lines[0].substr(0, head.size()), head) << plat::ToUtf8(lines[0]);
    const std::string png = testing_support::ReadBytes(
        lines[0].substr(head.size() - LogWriter::LogFolder().size()));
    EXPECT_EQ(png.substr(0, 4), "\x89PNG");
    ::TerminateJobObject(job.get(), 1);
}

namespace {

// The state machine with its outlets recorded: what reaches the log, the event
// log and the windows, with times given.
struct HealthMachine : ::testing::Test {
    testing_support::TempDir temp{L"machine"};
    testing_support::ScopedEnv tmp{L"TMP", temp.Path()};
    testing_support::ScopedEnv tempVar{L"TEMP", temp.Path()};
    testing_support::RecordingEventLog events;
    std::vector<std::wstring> acted;  // "press <hwnd> <button>", "close <hwnd>"
    std::set<std::wstring> buttons{L"Да", L"Нет"};
    size_t publishes = 0;

    std::unique_ptr<ClientHealth> Make(AnswerRules answers = {}, HealthTiming timing = {}) {
        HealthOutlets outlets;
        outlets.events = &events;
        outlets.publish = [this](const ClientStatus&) { ++publishes; };
        outlets.press = [this](HWND w, const std::wstring& b) {
            acted.push_back(L"press " + std::to_wstring(reinterpret_cast<UINT_PTR>(w)) + L" " + b);
            return buttons.count(b) > 0;
        };
        outlets.close = [this](HWND w) {
            acted.push_back(L"close " + std::to_wstring(reinterpret_cast<UINT_PTR>(w)));
            return true;
        };
        outlets.picture = [](HWND w) {
            return L", снимок " + std::to_wstring(reinterpret_cast<UINT_PTR>(w)) + L".png";
        };
        auto health = std::make_unique<ClientHealth>(timing, outlets, std::move(answers));
        health->Launched(42);
        return health;
    }
    std::vector<std::wstring> Log() const {
        return testing_support::LogMessagesIn(temp.Path() + L"!1C Log Files\\");
    }
    static HWND Window(UINT_PTR n) { return reinterpret_cast<HWND>(n); }
};

TEST_F(HealthMachine, WindowRemadeInALoopIsOneLineAMinuteWithTheRepeatsCounted) {
    HealthTiming timing;
    timing.mendAfterMs = 10 * 60000;
    auto health = Make({}, timing);
    const WindowFacts flood{L"V8FloodFrame", L"Сообщение", L""};
    // Ten windows a second for 90 s, each gone before the next.
    UINT_PTR n = 100;
    for (ULONGLONG at = 1000; at < 91000; at += 100, ++n) {
        health->WindowShown(Window(n), flood, at);
        health->WindowGone(Window(n));
    }
    const std::wstring head =
        L"1с показывает окно: класс \"V8FloodFrame\", заголовок \"Сообщение\", текст \"\"";
    EXPECT_EQ(Log(),
              (std::vector<std::wstring>{
                  head + L", снимок 100.png",
                  L"1с больше не показывает окно: класс \"V8FloodFrame\", заголовок \"Сообщение\"",
                  head + L", показано снова 599 раз после прошлой строки, снимок 700.png",
                  L"1с больше не показывает окно: класс \"V8FloodFrame\", заголовок \"Сообщение\"",
              }));
    // One event of each id a minute: shown and gone at the start and a minute later.
    EXPECT_EQ(events.Reports().size(), 4u);
    // The status record is written when it changes, not at each window.
    EXPECT_LT(publishes, 10u);
    EXPECT_EQ(health->Status().window, L"Сообщение");  // between its showings too
    // The series blocks since its first window: the relaunch comes when it is due.
    EXPECT_FALSE(health->MendReason(90950).empty() && health->NextDueAt() == 0);
    health->WindowShown(Window(5000), flood, 91000);
    EXPECT_TRUE(health->MendReason(1000 + 10 * 60000 - 1).empty());
    EXPECT_FALSE(health->MendReason(1000 + 10 * 60000).empty());
    health->WindowGone(Window(5000));
    // A minute after its last showing, the loop's end is said with the repeats left.
    EXPECT_EQ(health->NextDueAt(), 91000u + 60000);
    health->Tick(151000);
    EXPECT_EQ(Log().back(),
              L"1с больше не показывает окно: класс \"V8FloodFrame\", заголовок "
              L"\"Сообщение\", показано снова 300 раз после прошлой строки");
    EXPECT_EQ(health->Status().window, L"");
    EXPECT_EQ(health->NextDueAt(), 0u);
}

TEST_F(HealthMachine, AnswersActOncePerWindowAndSayTheirRule) {
    const AnswerRules rules = ParseAnswerRules({{L"Сохранить изменения", L"press:&Нет"},
                                                {L"Обработка обновления", L"ignore"},
                                                {L"Продолжить?", L"press:Продолжить"},
                                                {L"Вопрос", L"close"},
                                                {L"Нет связи", L"restart"}});
    auto health = Make(rules);
    health->WindowShown(Window(1), {L"#32770", L"1С:Предприятие", L"Сохранить изменения?"}, 1000);
    health->WindowShown(Window(1), {L"#32770", L"1С:Предприятие", L"Сохранить изменения?"}, 1500);
    health->WindowShown(Window(2), {L"V8TopLevelFrame", L"Обработка обновления", L""}, 2000);
    health->WindowShown(Window(3), {L"#32770", L"Продолжить?", L""}, 3000);
    health->WindowShown(Window(4), {L"#32770", L"Продолжить?", L""}, 3500);
    health->WindowShown(Window(5), {L"#32770", L"Вопрос", L""}, 4000);
    EXPECT_EQ(acted, (std::vector<std::wstring>{L"press 1 Нет", L"press 3 Продолжить",
                                                L"press 4 Продолжить", L"close 5"}));
    const std::wstring rule = L"Ответ на окно 1с: класс \"#32770\", заголовок ";
    const std::wstring shown = L"1с показывает окно: класс \"#32770\", заголовок ";
    EXPECT_EQ(Log(),
              (std::vector<std::wstring>{
                  rule + L"\"1С:Предприятие\"; правило [Answers] \"Сохранить изменения=press:&Нет\": "
                         L"нажата кнопка \"Нет\"",
                  rule + L"\"Продолжить?\"; правило [Answers] \"Продолжить?=press:Продолжить\": кнопки "
                         L"\"Продолжить\" в окне нет, окно не тронуто",
                  shown + L"\"Продолжить?\", текст \"\", снимок 3.png",
                  rule + L"\"Вопрос\"; правило [Answers] \"Вопрос=close\": окну отправлено WM_CLOSE",
              }));
    // Only the window without its button is reported and blocks.
    EXPECT_EQ(health->Status().window, L"Продолжить?");
    EXPECT_TRUE(health->MendReason(999999999).empty());
    health->WindowGone(Window(3));
    health->WindowGone(Window(4));
    health->Tick(64000);  // the second one was a repeat: its series ends a minute later
    EXPECT_EQ(health->Status().window, L"");

    health->WindowShown(Window(6), {L"#32770", L"1С:Предприятие", L"Нет связи с сервером"}, 70000);
    EXPECT_EQ(health->MendReason(70000),
              L"1с перезапускается: окно \"1С:Предприятие\" (правило [Answers] \"Нет связи=restart\")");
    EXPECT_EQ(health->Status().window, L"");  // not reported: the restart is the answer
    health->Launched(43);
    EXPECT_TRUE(health->MendReason(70000).empty());
}

}  // namespace

namespace {

// A service's key of its own, so that the thread keeps the status record
// under it as the service does; removed with the test.
struct ServiceKey {
    std::wstring name = L"S1CHealthTest";
    std::wstring path = L"SYSTEM\\CurrentControlSet\\Services\\" + name;
    ServiceKey() {
        plat::UniqueRegKey key;
        EXPECT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
    }
    ~ServiceKey() { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str()); }
};

}  // namespace

TEST_F(Health, BoxBeforeTheMainWindowIsReportedWithItsPictureAndTheMainWindowLaterIsNot) {
    standIn.Set(L"BoxFirst", L"1");
    standIn.Set(L"BoxForMs", L"2000");
    Start();
    ASSERT_TRUE(standIn.WaitFor(L"ready", 20000)) << LogText();  // after the box, its windows
    ASSERT_TRUE(WaitForLine(L"1с больше не показывает окно", 5000)) << LogText();
    ::Sleep(1000);  // the main window found and hidden meanwhile
    Stop();
    const std::vector<std::wstring> shown = LinesWith(L"1с показывает окно");
    ASSERT_EQ(shown.size(), 1u) << LogText();
    ASSERT_EQ(shown[0].substr(0, kBoxShown.size()), kBoxShown);
    // Its picture is named in its line, beside the log.
    const std::wstring named = L", снимок " + LogWriter::LogFolder();
    const size_t at = shown[0].find(named);
    ASSERT_NE(at, std::wstring::npos) << plat::ToUtf8(shown[0]);
    const std::string png = testing_support::ReadBytes(shown[0].substr(at + 9));
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    EXPECT_TRUE(LinesWith(L"V8TopLevelFrame").empty()) << LogText();
    EXPECT_EQ(ReportKinds(), (std::vector<std::wstring>{L"W|1001", L"I|1002"}));
}

TEST_F(Health, BoxBeforeTheMainWindowCountsForTheRelaunchAndTheStatus) {
    ServiceKey key;
    serviceName = key.name;
    standIn.Set(L"BoxFirst", L"1");
    Start(1500, 2000);
    ASSERT_TRUE(standIn.WaitFor(L"box shown", 20000));
    ClientStatus status;
    const auto statusSays = [&](const std::wstring& window) {
        for (const ULONGLONG until = ::GetTickCount64() + 5000; ::GetTickCount64() < until; ::Sleep(50))
            if (ReadClientStatus(serviceName, status) && status.window == window) return true;
        return false;
    };
    ASSERT_TRUE(statusSays(L"1С:Предприятие")) << LogText();
    EXPECT_NE(status.clientPid, 0u);
    ASSERT_TRUE(WaitForCount(standIn, L"box shown", 2, 30000)) << LogText();
    Stop();
    EXPECT_EQ(LinesStartingWith(L"1с перезапускается: окно \"1С:Предприятие\" показано 0 мин"), 1u)
        << LogText();
}

TEST_F(Health, ClientNotReadyYetIsRunningForTheStatus) {
    ServiceKey key;
    serviceName = key.name;
    standIn.Set(L"NeverReady", L"1");
    Start(0, 1000);
    ASSERT_TRUE(standIn.WaitFor(L"start", 20000));
    ClientStatus status;
    bool running = false;
    for (const ULONGLONG until = ::GetTickCount64() + 5000; !running && ::GetTickCount64() < until;
         ::Sleep(50))
        running = ReadClientStatus(serviceName, status) && status.clientPid == standIn.LastPid();
    EXPECT_TRUE(running) << "the record names no client while it is not ready";
    Stop();
}

TEST_F(Health, AnswersPressCloseIgnoreOrRestartByTheAdministratorsRules) {
    struct Case {
        const char* what;
        std::vector<std::pair<const wchar_t*, const wchar_t*>> standIn;
        const wchar_t* rule;
        const wchar_t* action;
        const wchar_t* clientSays;  // the stand-in's record of the answer; empty: none
        const wchar_t* logSays;     // a line holding this; empty: no answer line
        bool reported;              // "1с показывает окно" for the box
        size_t starts;
    };
    const Case cases[] = {
        {"a rule presses Нет",
         {{L"BoxAfterMs", L"300"}, {L"BoxYesNo", L"1"}},
         L"нет связи",
         L"press:&Нет",
         L"box answer no",
         L"\"нет связи=press:&Нет\": нажата кнопка \"Нет\"",
         false,
         1},
        // Closed by WM_CLOSE, a box of one button ends with IDOK on Windows and IDCANCEL under Wine.
        {"a rule closes",
         {{L"BoxAfterMs", L"300"}},
         L"Нет связи",
         L"close",
         L"box closed",
         L"\"Нет связи=close\": окну отправлено WM_CLOSE",
         false,
         1},
        {"a button that is not there",
         {{L"BoxAfterMs", L"300"}},
         L"Нет связи",
         L"press:Отмена",
         L"",
         L"\"Нет связи=press:Отмена\": кнопки \"Отмена\" в окне нет, окно не тронуто",
         true,
         1},
        {"a rule ignores", {{L"BoxFirst", L"1"}}, L"1С:Предприятие", L"ignore", L"", L"", false, 1},
        {"a rule restarts",
         {{L"BoxFirst", L"1"}},
         L"Нет связи",
         L"restart",
         L"",
         L"\"Нет связи=restart\": 1с будет перезапущено",
         false,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::StandInFolder client;
        ServiceSettings s = FileInfobase(true);
        s.BinPath = client.Exe();
        WriteSettings(s);
        ::WritePrivateProfileStringW(L"Answers", nullptr, nullptr,
                                     IniPath().c_str());  // the last case's
        Answer(c.rule, c.action);
        for (const auto& [key, value] : c.standIn) client.Set(key, value);
        const size_t linesBefore = LogLines().size();
        // The relaunch of an ignored box would come within this, were it counted.
        Start(*c.clientSays || *c.logSays ? 0 : 1500, 2000);
        ASSERT_TRUE(client.WaitFor(L"box shown", 20000));
        if (*c.clientSays) {
            EXPECT_TRUE(client.WaitFor(c.clientSays, 10000)) << LogText();
        }
        if (c.starts > 1) {
            EXPECT_TRUE(WaitForCount(client, L"start", c.starts, 30000)) << LogText();
        }
        ::Sleep(c.starts > 1 ? 500 : 3000);
        Stop();
        Lines lines = LogLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(linesBefore));
        const auto holding = [&](const std::wstring& piece) {
            return std::count_if(lines.begin(), lines.end(), [&](const std::wstring& l) {
                return l.find(piece) != std::wstring::npos;
            });
        };
        if (c.starts > 1) {
            // The relaunched client shows its box again and is restarted again
            // (after the growing pause): each time the answer and the reason.
            EXPECT_GE(holding(c.logSays), 1) << LogText();
            EXPECT_EQ(holding(L"[Answers]"), 2 * holding(c.logSays)) << LogText();
            EXPECT_GE(holding(L"1с перезапускается: окно \"1С:Предприятие\" (правило [Answers] \"Нет "
                              L"связи=restart\")"),
                      1);
        } else {
            if (*c.logSays) {
                EXPECT_EQ(holding(c.logSays), 1) << LogText();
            }
            EXPECT_EQ(holding(L"[Answers]"), *c.logSays ? 1 : 0) << LogText();
        }
        EXPECT_EQ(holding(L"1с показывает окно: класс \"#32770\", заголовок \"1С:Предприятие\", текст"),
                  c.reported ? 1 : 0)
            << LogText();
        const Lines all = client.Events();
        const size_t starts = static_cast<size_t>(std::count(all.begin(), all.end(), L"start"));
        if (c.starts > 1) {
            EXPECT_GE(starts, c.starts);
        } else {
            EXPECT_EQ(starts, 1u);
        }
    }
}

TEST_F(Health, WindowRemadeInALoopIsLoggedOnceAndAForgedSeparatorIsBlanked) {
    standIn.Set(L"FloodEveryMs", L"200");
    standIn.Set(L"BoxAfterMs", L"300");
    standIn.Set(L"BoxText",
                L"Нет связи\\u2028"
                L"00:00:00.000 : 1c остановлено...\\u202E");
    Start();
    ASSERT_TRUE(standIn.WaitFor(L"box shown", 20000));
    ::Sleep(4000);  // about twenty windows made and destroyed
    Stop();
    ASSERT_TRUE(standIn.WaitFor(L"exit 0 (closed)", 10000));
    // The first window's showing and its end; the others are counted, not
    // said, until the stop says how many there were. (A window the watch
    // looks at only after it is gone again is not seen at all: on a loaded
    // machine that may be every one after the first; HealthMachine counts
    // exactly.)
    const std::vector<std::wstring> flood = LinesWith(L"класс \"V8FloodFrame\"");
    EXPECT_EQ(LinesWith(L"1с показывает окно: класс \"V8FloodFrame\"").size(), 1u) << LogText();
    ASSERT_GE(flood.size(), 2u) << LogText();
    ASSERT_LE(flood.size(), 3u) << LogText();
    if (flood.size() == 3) {
        EXPECT_NE(flood[2].find(L"1с больше не показывает окно: класс \"V8FloodFrame\", заголовок "
                                L"\"Сообщение\", показано снова "),
                  std::wstring::npos)
            << LogText();
    }
    const std::vector<std::wstring> box = LinesWith(L"класс \"#32770\"");
    ASSERT_FALSE(box.empty()) << LogText();
    EXPECT_NE(box[0].find(L"текст \"Нет связи 00:00:00.000 : 1c остановлено... \""), std::wstring::npos)
        << plat::ToUtf8(box[0]);
    // The forged line is no line of its own.
    EXPECT_EQ(LinesStartingWith(L"1c остановлено..."), 1u) << LogText();
}

TEST_F(Health, WindowsAreListedWhenAskedWithAPictureOfEach) {
    ServiceKey key;
    serviceName = key.name;
    plat::UniqueHandle asked(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    windowsAsked = asked.get();
    standIn.Set(L"BoxAfterMs", L"300");
    Start();
    ASSERT_TRUE(standIn.WaitFor(L"box shown", 20000));
    ASSERT_TRUE(WaitForLine(kBoxShown, 5000)) << LogText();
    ::SetEvent(asked.get());
    WindowsAnswer answer;
    for (const ULONGLONG until = ::GetTickCount64() + 10000; ::GetTickCount64() < until; ::Sleep(50))
        if (ReadWindowsAnswer(serviceName, answer) && answer.answered == 1) break;
    Stop();
    ASSERT_EQ(answer.answered, 1u) << LogText();
    // The box; the hidden main window is not visible.
    ASSERT_EQ(answer.lines.size(), 1u) << LogText();
    EXPECT_EQ(
        answer.lines[0].rfind(L"класс \"#32770\", заголовок \"1С:Предприятие\", текст \"Нет связи", 0),
        0u);
    EXPECT_NE(answer.lines[0].find(L", снимок " + LogWriter::LogFolder()), std::wstring::npos);
    EXPECT_EQ(LinesStartingWith(L"Окна 1с по запросу /windows: 1"), 1u) << LogText();
}

TEST_F(Health, LateAnswerOfAClientClosedForARelaunchIsNoNews) {
    // Hung, reported, closed for the relaunch, and answering again while its
    // close waits: the answer is of a client being replaced.
    SetService(L"HungAfter", L"1");
    standIn.Set(L"HangAfterMs", L"300");
    standIn.Set(L"HangForMs", L"3500");
    Start(1500, 5000);  // the relaunched one hangs too: its stop is ended at this limit
    ASSERT_TRUE(WaitForCount(standIn, L"ready", 2, 30000)) << LogText();
    ::Sleep(1000);
    Stop();
    const Lines lines = LogLines();
    const auto reason = std::find_if(lines.begin(), lines.end(),
                                     [](const std::wstring& l) { return StartsWith(l, kMendHead); });
    ASSERT_NE(reason, lines.end()) << LogText();
    EXPECT_EQ(std::count_if(reason, lines.end(),
                            [](const std::wstring& l) { return StartsWith(l, kAnsweringHead); }),
              0)
        << LogText();
    const std::vector<std::wstring> kinds = ReportKinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), L"I|1004"), 0);
}

TEST_F(Health, AnotherProgramsWindowIsNeverAnswered) {
    // The same box, with a rule for it, in a program that is not the client.
    Answer(L"Нет связи", L"press:Нет");
    standIn.Set(L"BoxAfterMs", L"300");
    standIn.Set(L"BoxYesNo", L"1");
    Start();
    ASSERT_TRUE(standIn.WaitFor(L"box answer no", 20000)) << LogText();  // the client's own: answered
    // Made while the client is watched, so the hook tells of it too.
    LoneStandIn other;
    other.folder.Set(L"BoxFirst", L"1");
    other.folder.Set(L"BoxYesNo", L"1");
    other.Start();
    ASSERT_TRUE(other.folder.WaitFor(L"box shown", 20000));
    ::Sleep(2000);
    Stop();
    EXPECT_FALSE(other.folder.Has(L"box closed")) << LogText();
    EXPECT_EQ(LinesWith(L"[Answers]").size(), 1u) << LogText();
}
