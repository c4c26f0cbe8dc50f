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
#include "service/RestartSwitch.h"
#include "service/StatusSwitch.h"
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
    ClientStatus restarted = healthy;
    restarted.restartedAt = L"2026.12.26 03:00:00";
    restarted.restartWhy = L"RestartAt 03:00";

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
        // Paused: no client runs, whatever the record said before.
        {true, SERVICE_PAUSED, true, healthy, kStatusNotRunning, L"Service1C: приостановлена"},
        {true, SERVICE_PAUSE_PENDING, true, healthy, kStatusNotRunning,
         L"Service1C: приостанавливается"},
        {true, SERVICE_RUNNING, false, {}, kStatusNoClient, L"Service1C: работает, 1с не запущена"},
        {true, SERVICE_RUNNING, true, stale, kStatusNoClient, L"Service1C: работает, 1с не запущена"},
        {true, SERVICE_RUNNING, true, ended, kStatusNoClient, L"Service1C: работает, 1с не запущена"},
        {true, SERVICE_RUNNING, true, healthy, kStatusHealthy, client},
        {true, SERVICE_RUNNING, true, boxed, kStatusBlocked, client + L", окно \"1С:Предприятие\""},
        {true, SERVICE_RUNNING, true, silent, kStatusBlocked, client + L", не отвечает"},
        {true, SERVICE_RUNNING, true, restarted, kStatusHealthy,
         client + L", последний перезапуск 2026.12.26 03:00:00 (RestartAt 03:00)"},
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

TEST(Status, TheRecordReadsBackWithItsLastRestartAndWithoutOne) {
    const std::wstring name = L"S1CStatusRecordTest";
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + name;
    plat::UniqueRegKey service;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                service.put(), nullptr),
              ERROR_SUCCESS);
    ClientStatus written;
    written.servicePid = 10;
    written.clientPid = 20;
    written.since = L"2026.12.25 03:50:01";
    written.relaunches = 3;
    written.restartedAt = L"2026.12.26 03:00:00";
    written.restartWhy = L"команда /restart";
    PublishClientStatus(name, written);
    ClientStatus read;
    ASSERT_TRUE(ReadClientStatus(name, read));
    EXPECT_EQ(read.restartedAt, written.restartedAt);
    EXPECT_EQ(read.restartWhy, written.restartWhy);
    EXPECT_EQ(read.relaunches, 3u);
    // A record an older version wrote has no restart: it still reads.
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, (key + L"\\Health").c_str(), L"RestartedAt");
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, (key + L"\\Health").c_str(), L"RestartWhy");
    ClientStatus older;
    ASSERT_TRUE(ReadClientStatus(name, older));
    EXPECT_TRUE(older.restartedAt.empty());
    EXPECT_EQ(older.clientPid, 20u);
    ClearClientStatus(name);
    EXPECT_FALSE(ReadClientStatus(name, older));
    service.reset();
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
}

TEST(RestartSwitch, WaitsForTheNewClientAndSaysWhyNot) {
    constexpr DWORD kServicePid = 500;
    ClientStatus running;
    running.servicePid = kServicePid;
    running.clientPid = 77;
    running.relaunches = 1;
    ClientStatus relaunched = running;
    relaunched.clientPid = 78;
    relaunched.relaunches = 2;
    ClientStatus closing = running;  // between the close and the launch
    closing.clientPid = 0;
    closing.relaunches = 1;
    ClientStatus failed = closing;  // launched again, and the launch failed
    failed.relaunches = 2;
    struct Case {
        const char* name;
        bool installed;
        DWORD state;
        DWORD controlError;
        std::vector<ClientStatus> records;  // what each read finds, the last one repeated
        DWORD stateAfter;                   // the state the waits find
        int code;
        std::wstring line;
        bool sent;
    } cases[] = {
        {"done after the close",
         true,
         SERVICE_RUNNING,
         NO_ERROR,
         {running, running, closing, relaunched},
         SERVICE_RUNNING,
         kRestartDone,
         L"Service1C: 1с перезапущена, процесс 78",
         true},
        {"not installed",
         false,
         0,
         NO_ERROR,
         {},
         0,
         kRestartNotRunning,
         L"Service1C: не установлена",
         false},
        {"stopped",
         true,
         SERVICE_STOPPED,
         NO_ERROR,
         {},
         0,
         kRestartNotRunning,
         L"Service1C: остановлена, 1с не перезапущена",
         false},
        {"paused",
         true,
         SERVICE_PAUSED,
         NO_ERROR,
         {},
         0,
         kRestartNotRunning,
         L"Service1C: приостановлена, 1с не перезапущена",
         false},
        {"not allowed",
         true,
         SERVICE_RUNNING,
         ERROR_ACCESS_DENIED,
         {running},
         SERVICE_RUNNING,
         kRestartNotRunning,
         L"Service1C: нет права управлять службой, 1с не перезапущена",
         true},
        {"paused meanwhile",
         true,
         SERVICE_RUNNING,
         ERROR_SERVICE_CANNOT_ACCEPT_CTRL,
         {running},
         SERVICE_RUNNING,
         kRestartNotRunning,
         L"Service1C: не работает, 1с не перезапущена",
         true},
        {"stopped during the wait",
         true,
         SERVICE_RUNNING,
         NO_ERROR,
         {running, closing},
         SERVICE_STOP_PENDING,
         kRestartNotRunning,
         L"Service1C: останавливается, новая 1с не запущена",
         true},
        {"the launch failed",
         true,
         SERVICE_RUNNING,
         NO_ERROR,
         {running, closing, failed},
         SERVICE_RUNNING,
         kRestartNotRunning,
         L"Service1C: 1с закрыта, но не запустилась снова (причина в журнале службы)",
         true},
        {"no new client in time",
         true,
         SERVICE_RUNNING,
         NO_ERROR,
         {running, closing},
         SERVICE_RUNNING,
         kRestartNotRunning,
         L"Service1C: новая 1с не запустилась за 10 с",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t reads = 0, queries = 0;
        bool sent = false;
        ULONGLONG now = 0;
        RestartSources sources;
        sources.query = [&](const std::wstring& name, SERVICE_STATUS_PROCESS& s) {
            EXPECT_EQ(name, L"Service1C");
            s.dwCurrentState = queries++ == 0 ? c.state : c.stateAfter;
            s.dwProcessId = kServicePid;
            return c.installed;
        };
        sources.control = [&](const std::wstring&) {
            sent = true;
            return c.controlError;
        };
        sources.record = [&](const std::wstring&, ClientStatus& s) {
            if (c.records.empty()) return false;
            s = c.records[std::min(reads++, c.records.size() - 1)];
            return true;
        };
        sources.watch = [&](const std::wstring&) {
            return [&](DWORD ms) { now += ms < 4000 ? ms : 4000; };
        };
        sources.nowMs = [&] { return now; };
        std::wstring line;
        EXPECT_EQ(RunRestart(L"Service1C", 10000, sources, line), c.code);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(sent, c.sent);
    }
}

TEST(RestartSwitch, TakesOnlyTheInstanceBesideIt) {
    struct Case {
        Args args;
        bool refused;
    } cases[] = {
        {{L"/restart"}, false},
        {{L"-RESTART", L"/instance", L"Склад"}, false},
        {{L"/instance", L"Склад", L"/restart"}, false},
        {{L"/restart", L"/status"}, true},
        {{L"/restart", L"/install"}, true},
        {{L"/restart", L"/silent"}, true},
        {{L"/restart", L"/all"}, true},
        {{L"/restart", L"now"}, true},
    };
    for (const Case& c : cases) {
        std::wstring all;
        for (const std::wstring& a : c.args) all += a + L" ";
        SCOPED_TRACE(plat::ToUtf8(all));
        EXPECT_TRUE(HasRestartSwitch(c.args));
        EXPECT_EQ(!RestartSwitchRefusal(c.args).empty(), c.refused);
    }
    EXPECT_FALSE(HasRestartSwitch({L"/status"}));
    EXPECT_EQ(UnknownArgument({L"/restart", L"/instance", L"x"}), L"");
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
                                L"/status", L"/restart", L"/instance", L"/?"}) {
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
