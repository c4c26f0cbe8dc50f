// What "Service.exe /status" answers, the switches the program knows and
// where a text the user asked for goes; the service manager and the status
// record are given by the test.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/ConsoleOutput.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "service/CommandLine.h"
#include "service/StatusSwitch.h"
#include "shared/ServiceOptions.h"
#include "support/TestSupport.h"
#include "version.h"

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

// Every combination is refused or honoured as a whole: none is dropped.
TEST(CommandLineSwitches, CombinationsThatMeanNothingAreRefusedBeforeAnythingRuns) {
    struct Case {
        Args args;
        const wchar_t* says;  // the refusal begins so; nullptr: honoured
    };
    const Case cases[] = {
        // Honoured.
        {{}, nullptr},
        {{L"/instance", L"Trade"}, nullptr},  // the service manager's run of an instance
        {{L"/install", L"/silent", L"/instance", L"Trade"}, nullptr},
        {{L"/UNINSTALL", L"-silent", L"/all"}, nullptr},
        {{L"/uninstall", L"/instance", L"Trade"}, nullptr},
        {{L"/status"}, nullptr},
        {{L"/status", L"/all"}, nullptr},
        {{L"/status", L"/json"}, nullptr},
        {{L"/status", L"/all", L"/json"}, nullptr},
        {{L"/json", L"/status", L"/instance", L"Trade"}, nullptr},
        {{L"/log"}, nullptr},
        {{L"/log", L"/days", L"7", L"/instance", L"Trade"}, nullptr},
        {{L"/version"}, nullptr},
        {{L"/logon", L"Admin", L"/instance", L"Trade"}, nullptr},
        {{L"/settings"}, nullptr},
        {{L"/settings", L"/instance", L"Trade", L"BINPATH=C:\\1cv8.exe|", L"SQL=1"}, nullptr},
        // Refused.
        {{L"/uninstall", L"/all", L"/instance", L"Trade"}, L"Ключи /all и /instance не сочетаются"},
        {{L"/status", L"/install"}, L"Ключи /status и /install не сочетаются"},
        {{L"/install", L"/uninstall"}, L"Ключи /install и /uninstall не сочетаются"},
        {{L"/status", L"/all", L"/instance", L"Trade"}, L"Ключи /all и /instance не сочетаются"},
        {{L"/install", L"/all"}, L"Ключ /all не сочетается с /install"},
        {{L"/status", L"/silent"}, L"Ключ /silent не сочетается с /status"},
        {{L"/install", L"/json"}, L"Ключ /json не сочетается с /install"},
        {{L"/log", L"/all"}, L"Ключ /all не сочетается с /log"},
        {{L"/status", L"/days", L"2"}, L"Ключ /days не сочетается с /status"},
        {{L"/version", L"/instance", L"Trade"}, L"Ключ /instance не сочетается с /version"},
        {{L"/logon", L"Admin", L"/silent"}, L"Ключ /silent не сочетается с /logon"},
        {{L"/settings", L"SQL=1", L"/status"}, L"Ключи /settings и /status не сочетаются"},
        {{L"/silent"}, L"Ключ /silent используется только с /install или /uninstall"},
        {{L"/all"}, L"Ключ /all используется только с /uninstall или /status"},
        {{L"/json"}, L"Ключ /json используется только с /status"},
        {{L"/status", L"/status"}, L"Ключ /status указан дважды"},
        {{L"/install", L"/silent", L"/SILENT"}, L"Ключ /silent указан дважды"},
        {{L"/install", L"/instance", L"A", L"/instance", L"B"}, L"Ключ /instance указан дважды"},
        {{L"/install", L"/instance"}, L"Ключ /instance: после /instance не указано имя экземпляра."},
        {{L"/log", L"/days"}, L"Неизвестный ключ или аргумент: /days"},
        {{L"/status", L"extra"}, L"Неизвестный ключ или аргумент: extra"},
        {{L"/bogus"}, L"Неизвестный ключ или аргумент: /bogus"},
    };
    for (const Case& c : cases) {
        std::wstring all;
        for (const std::wstring& a : c.args) all += a + L" ";
        SCOPED_TRACE(plat::ToUtf8(all));
        const std::wstring refusal = CommandLineRefusal(c.args);
        if (!c.says) {
            EXPECT_EQ(refusal, L"") << plat::ToUtf8(refusal);
        } else {
            EXPECT_EQ(refusal, c.says) << plat::ToUtf8(refusal);
        }
    }
    EXPECT_EQ(VersionText(), L"Service1C " SERVICE1C_VERSION_WTEXT);
}

TEST(CommandLineSwitches, UsageListsEverySwitchOnALineOfItsOwn) {
    const std::wstring usage = UsageText();
    for (const wchar_t* name :
         {L"/install", L"/uninstall", L"/silent", L"/logon", L"/settings", L"/status", L"/instance",
          L"/?", L"/version", L"/log", L"/days", L"/status [/all] /json", L"/status /all"}) {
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
        EXPECT_EQ(testing_support::ReadBytes(path),
                  c.inFile ? plat::EncodeForOutput(L"Строка\r\n", plat::OutputCodePage()) : "");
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
        {"", 120, 0, 0},
        {"[Service]\r\nHungAfter=30\r\nRestartBlockedAfter=15\r\n[Log]\r\nKeepDays=7\r\n", 30, 15, 7},
        {"[Service]\r\nHungAfter=0\r\nRestartBlockedAfter=-5\r\n[Log]\r\nKeepDays=-1\r\n", 1, 0, 0},
        {"[Service]\r\nHungAfter=soon\r\nRestartBlockedAfter=\r\n[Log]\r\nKeepDays=x\r\n", 120, 0, 0},
        {"[Service]\r\nKeepDays=7\r\n", 120, 0, 0},  // in its own section only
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
