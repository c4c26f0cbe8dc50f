// What "Service.exe /status" answers, the switches the program knows and
// where a text the user asked for goes; the service manager and the status
// record are given by the test.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "service/CommandLine.h"
#include "service/StatusSwitch.h"
#include "service/WindowsSwitch.h"
#include "shared/ServiceOptions.h"
#include "support/TestSupport.h"

namespace {

using Args = std::vector<std::wstring>;

TEST(Status, LineAndExitCodeFromTheServiceAndItsRecord) {
    constexpr DWORD kServicePid = 500;
    ClientStatus healthy;
    healthy.servicePid = kServicePid;
    healthy.clientPid = 77;
    healthy.since = L"2026.12.25 03:50:01";
    healthy.relaunches = 2;
    ClientStatus boxed = healthy;
    boxed.window = L"1С:Предприятие";
    ClientStatus silent = healthy;
    silent.notAnswering = true;
    ClientStatus stale = healthy;  // left by a service process that died
    stale.servicePid = kServicePid + 1;
    ClientStatus ended = healthy;
    ended.clientPid = 0;

    struct Case {
        bool installed;
        DWORD state;
        bool hasRecord;
        ClientStatus record;
        int code;
        std::wstring line;
    };
    const std::wstring client =
        L"Service1C: работает, 1с: процесс 77 с 2026.12.25 03:50:01, перезапусков 2";
    const Case cases[] = {
        {false, 0, false, {}, kStatusNotRunning, L"Service1C: не установлена"},
        {true, SERVICE_STOPPED, true, healthy, kStatusNotRunning, L"Service1C: остановлена"},
        {true, SERVICE_START_PENDING, true, healthy, kStatusNotRunning, L"Service1C: запускается"},
        {true, SERVICE_STOP_PENDING, true, healthy, kStatusNotRunning, L"Service1C: останавливается"},
        {true, SERVICE_RUNNING, false, {}, kStatusNoClient, L"Service1C: работает, 1с не запущена"},
        {true, SERVICE_RUNNING, true, stale, kStatusNoClient, L"Service1C: работает, 1с не запущена"},
        {true, SERVICE_RUNNING, true, ended, kStatusNoClient, L"Service1C: работает, 1с не запущена"},
        {true, SERVICE_RUNNING, true, healthy, kStatusHealthy, client},
        {true, SERVICE_RUNNING, true, boxed, kStatusBlocked, client + L", окно \"1С:Предприятие\""},
        {true, SERVICE_RUNNING, true, silent, kStatusBlocked, client + L", не отвечает"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.line));
        StatusSources sources;
        sources.query = [&](const std::wstring& name, SERVICE_STATUS_PROCESS& s) {
            EXPECT_EQ(name, L"Service1C");
            s.dwCurrentState = c.state;
            s.dwProcessId = c.state == SERVICE_STOPPED ? 0 : kServicePid;
            return c.installed;
        };
        sources.record = [&](const std::wstring&, ClientStatus& s) {
            if (c.hasRecord) s = c.record;
            return c.hasRecord;
        };
        std::wstring line;
        EXPECT_EQ(DescribeStatus(L"Service1C", sources, line), c.code);
        EXPECT_EQ(line, c.line);
    }
}

TEST(CommandLineSwitches, UnknownArgumentsAndHelp) {
    struct Case {
        Args args;
        std::wstring unknown;
        bool help;
    };
    const Case cases[] = {
        {{}, L"", false},
        {{L"/install", L"/silent"}, L"", false},
        {{L"-UNINSTALL", L"/Silent"}, L"", false},
        {{L"/status"}, L"", false},
        {{L"/status", L"/instance", L"Склад"}, L"", false},
        {{L"/instance", L"x", L"-STATUS"}, L"", false},
        {{L"/status", L"/instance"}, L"/instance", false},  // the name missing
        {{L"/status", L"/instance", L"/silent"}, L"/instance", false},
        {{L"/install", L"/instance", L"x"}, L"", false},  // an instance's install
        {{L"/uninstall", L"/silent", L"/all"}, L"", false},
        {{L"/bogus"}, L"/bogus", false},
        {{L"/install", L"extra"}, L"extra", false},
        {{L"install"}, L"install", false},  // no switch without its "/" or "-"
        {{L"/"}, L"/", false},
        {{L"/?"}, L"/?", true},
        {{L"-HELP"}, L"", true},
        {{L"/install", L"/help"}, L"", true},
    };
    for (const Case& c : cases) {
        std::wstring all;
        for (const std::wstring& a : c.args) all += a + L" ";
        SCOPED_TRACE(plat::ToUtf8(all));
        EXPECT_EQ(AsksForHelp(c.args), c.help);
        if (!c.help) {
            EXPECT_EQ(UnknownArgument(c.args), c.unknown);
        }
    }
    EXPECT_EQ(ServiceNameFor({L"/status"}), L"Service1C");
    EXPECT_EQ(ServiceNameFor({L"/status", L"/instance", L"Склад"}), L"Service1C_Склад");
}

TEST(CommandLineSwitches, UsageListsEverySwitchOnALineOfItsOwn) {
    const std::wstring usage = UsageText();
    for (const wchar_t* name : {L"/install", L"/uninstall", L"/silent", L"/logon", L"/settings",
                                L"/status", L"/instance", L"/?"}) {
        SCOPED_TRACE(plat::ToUtf8(name));
        EXPECT_NE(usage.find(L"\r\n  " + std::wstring(name)), std::wstring::npos);
    }
    EXPECT_NE(usage.find(L"\r\n  /? или /help "), std::wstring::npos);
}

struct RecordingOutlets : plat::NoticeOutlets {
    bool interactive = false;
    std::vector<std::wstring> boxes, errors, events;
    bool Interactive() override { return interactive; }
    void Box(const std::wstring& text, plat::NoticeKind) override { boxes.push_back(text); }
    void WriteStandardError(const std::wstring& text) override { errors.push_back(text); }
    void WriteEvent(const std::wstring& text, plat::NoticeKind) override { events.push_back(text); }
};

TEST(CommandLineSwitches, ToldTextGoesToTheOutputElseABoxElseTheEventLog) {
    testing_support::TempDir dir(L"tell");
    const std::wstring path = dir / L"out.txt";
    struct Case {
        bool output;
        bool interactive;
        size_t inFile, boxes, events;
    };
    for (const Case c :
         {Case{true, true, 1, 0, 0}, Case{false, true, 0, 1, 0}, Case{false, false, 0, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.output) + std::to_string(c.interactive));
        plat::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                            CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file);
        RecordingOutlets outlets;
        outlets.interactive = c.interactive;
        Tell(L"Строка", plat::NoticeKind::Information, c.output ? file.get() : nullptr, outlets);
        file.reset();
        EXPECT_EQ(testing_support::ReadBytes(path), c.inFile ? plat::ToUtf8(L"Строка\r\n") : "");
        EXPECT_EQ(outlets.boxes.size(), c.boxes);
        EXPECT_EQ(outlets.events.size(), c.events);
        EXPECT_TRUE(outlets.errors.empty());
    }
}

}  // namespace

namespace {

TEST(HealthOptions, ReadWithTheirDefaultsAndBounds) {
    testing_support::TempDir dir(L"opts");
    const std::wstring ini = dir / L"Service.ini";
    struct Case {
        const char* text;
        DWORD hungAfterSec, restartBlockedAfterMin, keepDays;
    };
    const Case cases[] = {
        {"", 0, 0, 0},  // the hang check off
        {"[Service]\r\nHungAfter=30\r\nRestartBlockedAfter=15\r\n[Log]\r\nKeepDays=7\r\n", 30, 15, 7},
        {"[Service]\r\nHungAfter=0\r\nRestartBlockedAfter=-5\r\n[Log]\r\nKeepDays=-1\r\n", 0, 0, 0},
        {"[Service]\r\nHungAfter=-3\r\n", 0, 0, 0},
        {"[Service]\r\nHungAfter=soon\r\nRestartBlockedAfter=\r\n[Log]\r\nKeepDays=x\r\n", 0, 0, 0},
        {"[Service]\r\nKeepDays=7\r\n", 0, 0, 0},  // in its own section only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testing_support::WriteBytes(ini, c.text);
        const ServiceOptions options = LoadServiceOptions(ini);
        EXPECT_EQ(options.HungAfterSec, c.hungAfterSec);
        EXPECT_EQ(options.RestartBlockedAfterMin, c.restartBlockedAfterMin);
        EXPECT_EQ(options.LogKeepDays, c.keepDays);
    }
}

}  // namespace

namespace {

// The /windows switch against a scripted service: its refusals and its answer.
TEST(WindowsSwitch, AsksTheServiceAndPrintsItsAnswerOrWhyNot) {
    struct Case {
        const char* what;
        bool recordThere;
        DWORD askAnswer;
        bool answers;
        int code;
        std::wstring text;
    };
    const Case cases[] = {
        {"not running", false, NO_ERROR, false, 1, L"Service1C: служба не работает или 1с не запущена"},
        {"refused", true, ERROR_ACCESS_DENIED, false, 1, L"Service1C: служба не приняла запрос: "},
        {"no answer", true, NO_ERROR, false, 1, L"Service1C: служба не ответила за 0 с"},
        {"answered", true, NO_ERROR, true, 0,
         L"Service1C: видимых окон у 1с: 2\r\nкласс \"#32770\", заголовок \"1С\"\r\nкласс \"V8\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowsAnswer record{4, {L"старое"}};
        int asked = 0;
        WindowsSources sources;
        sources.read = [&](const std::wstring&, WindowsAnswer& a) {
            if (!c.recordThere) return false;
            a = record;
            return true;
        };
        sources.ask = [&](const std::wstring&) {
            ++asked;
            if (!c.askAnswer && c.answers)
                record = {5, {L"класс \"#32770\", заголовок \"1С\"", L"класс \"V8\""}};
            return c.askAnswer;
        };
        // Nothing changes: the wait runs out at once, as if its time were over.
        sources.watch = [](const std::wstring&) {
            return [](DWORD ms) {
                ::Sleep(ms < 10 ? ms : 10);
                return false;
            };
        };
        sources.answerWithinMs = 300;
        std::wstring text;
        EXPECT_EQ(DescribeWindows(L"Service1C", sources, text), c.code);
        EXPECT_EQ(text.substr(0, c.text.size()), c.text) << plat::ToUtf8(text);
        EXPECT_EQ(asked, c.recordThere ? 1 : 0);
    }
}

}  // namespace
