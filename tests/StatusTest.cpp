// What "Service.exe /status" answers, the switches the program knows and
// where a text the user asked for goes; the service manager and the status
// record are given by the test.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ConsoleOutput.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "service/CommandLine.h"
#include "service/StatusSwitch.h"
#include "service/WindowsSwitch.h"
#include "shared/ServiceOptions.h"
#include "support/TestSupport.h"
#include "version.h"

namespace {

using Args = std::vector<std::wstring>;

TEST(Status, LineAndExitCodeFromTheServiceAndItsRecord) {
    constexpr DWORD kServicePid = 500;
    // The other records are copies of this one with a single field changed, so each case has one
    // cause for its answer.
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
    // The service's state is judged before the record: a healthy record under a stopped or pending
    // service still gives kStatusNotRunning. Under a running one, a record with another service
    // pid (501 against 500) or with client pid 0 counts as no client. A window and a client not
    // answering share one exit code and differ only in the line.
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
        // The status is filled in even when the service is not installed, so the answer for that
        // case has to come from the return value.
        sources.query = [&](const std::wstring& name, SERVICE_STATUS_PROCESS& s) {
            EXPECT_EQ(name, L"Service1C");
            s.dwCurrentState = c.state;
            // The pending states keep pid 500, which matches the healthy record, so only the state
            // can make them count as not running.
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
    // Switches start with "/" or "-" and ignore case. /instance takes the next argument as its
    // name, so that name is not reported as unknown; when the name is missing or is itself a
    // switch, /instance is what gets reported.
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
        // A call for help is not compared with the unknown column, so the texts in those rows have
        // no effect.
        if (!c.help) {
            EXPECT_EQ(UnknownArgument(c.args), c.unknown);
        }
    }
    // Without /instance the plain name is used; with it, the instance name follows after an
    // underscore.
    EXPECT_EQ(ServiceNameFor({L"/status"}), L"Service1C");
    EXPECT_EQ(ServiceNameFor({L"/status", L"/instance", L"Склад"}), L"Service1C_Склад");
}

// A small reader of JSON, enough to read back what /status /json prints;
// it fails the test on anything that is not JSON.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool flag = false;
    double number = 0;
    std::wstring text;
    std::vector<Json> items;
    std::vector<std::pair<std::wstring, Json>> members;

    const Json& operator[](const wchar_t* key) const {
        for (const auto& [k, v] : members)
            if (k == key) return v;
        ADD_FAILURE() << "no key " << plat::ToUtf8(key);
        static const Json none;
        return none;
    }
};

class JsonReader {
public:
    explicit JsonReader(const std::wstring& text) : t_(text) {}
    bool Read(Json& value) {
        if (!Value(value)) return false;
        Blank();
        return at_ == t_.size();
    }

private:
    void Blank() {
        while (at_ < t_.size() &&
               (t_[at_] == L' ' || t_[at_] == L'\r' || t_[at_] == L'\n' || t_[at_] == L'\t'))
            ++at_;
    }
    bool Word(const wchar_t* word) {
        const std::wstring w = word;
        if (t_.compare(at_, w.size(), w) != 0) return false;
        at_ += w.size();
        return true;
    }
    bool Str(std::wstring& out) {
        if (at_ >= t_.size() || t_[at_++] != L'"') return false;
        while (at_ < t_.size()) {
            const wchar_t c = t_[at_++];
            if (c == L'"') return true;
            if (c < 0x20) return false;  // a control character must be escaped
            if (c != L'\\') {
                out += c;
                continue;
            }
            if (at_ >= t_.size()) return false;
            const wchar_t e = t_[at_++];
            const std::wstring simple = L"\"\\/bfnrt", meant = L"\"\\/\b\f\n\r\t";
            if (const size_t k = simple.find(e); k != std::wstring::npos) {
                out += meant[k];
                continue;
            }
            if (e != L'u' || at_ + 4 > t_.size()) return false;
            out += static_cast<wchar_t>(std::stoi(t_.substr(at_, 4), nullptr, 16));
            at_ += 4;
        }
        return false;
    }
    bool Value(Json& v) {
        Blank();
        if (at_ >= t_.size()) return false;
        const wchar_t c = t_[at_];
        if (c == L'n') return Word(L"null");
        if (c == L't' || c == L'f') {
            v.kind = Json::Bool;
            v.flag = c == L't';
            return Word(v.flag ? L"true" : L"false");
        }
        if (c == L'"') {
            v.kind = Json::String;
            return Str(v.text);
        }
        if (c == L'[' || c == L'{') {
            const bool object = c == L'{';
            v.kind = object ? Json::Object : Json::Array;
            ++at_;
            Blank();
            if (at_ < t_.size() && t_[at_] == (object ? L'}' : L']')) return ++at_, true;
            for (;;) {
                Json item;
                std::wstring key;
                if (object) {
                    Blank();
                    if (!Str(key)) return false;
                    Blank();
                    if (at_ >= t_.size() || t_[at_++] != L':') return false;
                }
                if (!Value(item)) return false;
                if (object)
                    v.members.emplace_back(key, item);
                else
                    v.items.push_back(item);
                Blank();
                if (at_ >= t_.size()) return false;
                const wchar_t next = t_[at_++];
                if (next == (object ? L'}' : L']')) return true;
                if (next != L',') return false;
            }
        }
        size_t used = 0;
        v.kind = Json::Number;
        v.number = std::stod(t_.substr(at_), &used);
        at_ += used;
        return used > 0;
    }
    const std::wstring& t_;
    size_t at_ = 0;
};

TEST(Status, JsonStringsEscapeQuotesBackslashesControlsAndAllBeyondAscii) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"", L"\"\""},
        {L"plain 1C", L"\"plain 1C\""},
        {L"a\"b\\c/d", L"\"a\\\"b\\\\c/d\""},
        {L"\r\n\t", L"\"\\r\\n\\t\""},
        {std::wstring(L"\x01\x1F\x7F", 3), L"\"\\u0001\\u001f\\u007f\""},
        {std::wstring(1, L'\0'), L"\"\\u0000\""},
        {L"1С:Предприятие",
         L"\"1\\u0421:\\u041f\\u0440\\u0435\\u0434\\u043f\\u0440\\u0438\\u044f\\u0442\\u0438\\u0435\""},
        {L"\U0001F600", L"\"\\ud83d\\ude00\""},  // a pair of surrogates, each escaped
    };
    for (const auto& [text, json] : cases) {
        EXPECT_EQ(JsonString(text), json);
        Json back;
        ASSERT_TRUE(JsonReader(JsonString(text)).Read(back)) << plat::ToUtf8(json);
        EXPECT_EQ(back.text, text);
    }
}

TEST(Status, AllInstancesAsJsonReadBackWithTheWorstCode) {
    constexpr DWORD kServicePid = 500;
    ClientStatus boxed;
    boxed.servicePid = kServicePid;
    boxed.clientPid = 77;
    boxed.since = L"2026.12.25 03:50:01";
    boxed.relaunches = 2;
    boxed.window = std::wstring(L"1С \"Ошибка\"\\\x01\r\n", 14);
    boxed.notAnswering = true;
    StatusSources sources;
    sources.query = [&](const std::wstring& name, SERVICE_STATUS_PROCESS& s) {
        s.dwCurrentState = name == L"Service1C_Stopped" ? SERVICE_STOPPED : SERVICE_RUNNING;
        s.dwProcessId = kServicePid;
        return name != L"Service1C_Gone";
    };
    sources.record = [&](const std::wstring& name, ClientStatus& s) {
        if (name != L"Service1C") return false;
        s = boxed;
        return true;
    };
    const std::vector<ServiceIdentity> four = {ServiceIdentity(), ServiceIdentity(L"Gone"),
                                               ServiceIdentity(L"Idle"), ServiceIdentity(L"Stopped")};
    std::wstring text;
    EXPECT_EQ(RunStatusSwitch({L"/status", L"/all", L"/json"}, four, sources, text), kStatusNotRunning);
    Json all;
    ASSERT_TRUE(JsonReader(text).Read(all)) << plat::ToUtf8(text);
    ASSERT_EQ(all.kind, Json::Array);
    ASSERT_EQ(all.items.size(), 4u);
    for (const wchar_t c : text) EXPECT_LT(c, 0x80) << "plain ASCII in any code page";

    const Json& first = all.items[0];
    EXPECT_EQ(first[L"instance"].text, L"");
    EXPECT_EQ(first[L"service"].text, L"Service1C");
    EXPECT_EQ(first[L"displayName"].text, L"1C Service");
    EXPECT_EQ(first[L"state"].text, L"running");
    EXPECT_EQ(first[L"code"].number, kStatusBlocked);
    EXPECT_EQ(first[L"clientPid"].number, 77);
    EXPECT_EQ(first[L"since"].text, L"2026.12.25 03:50:01");
    EXPECT_EQ(first[L"relaunches"].number, 2);
    EXPECT_EQ(first[L"window"].text, boxed.window);
    EXPECT_TRUE(first[L"hung"].flag);
    EXPECT_EQ(first[L"lastRestart"].kind, Json::Null);
    EXPECT_EQ(first[L"lastRestartReason"].kind, Json::Null);

    struct Row {
        const wchar_t* instance;
        const wchar_t* state;
        int code;
    };
    const Row rows[] = {{L"Gone", L"not_installed", kStatusNotRunning},
                        {L"Idle", L"running", kStatusNoClient},
                        {L"Stopped", L"stopped", kStatusNotRunning}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Json& o = all.items[i + 1];
        SCOPED_TRACE(plat::ToUtf8(rows[i].instance));
        EXPECT_EQ(o[L"instance"].text, rows[i].instance);
        EXPECT_EQ(o[L"service"].text, L"Service1C_" + std::wstring(rows[i].instance));
        EXPECT_EQ(o[L"displayName"].text, L"1C Service (" + std::wstring(rows[i].instance) + L")");
        EXPECT_EQ(o[L"state"].text, rows[i].state);
        EXPECT_EQ(o[L"code"].number, rows[i].code);
        for (const wchar_t* none : {L"clientPid", L"since", L"relaunches", L"window"})
            EXPECT_EQ(o[none].kind, Json::Null) << plat::ToUtf8(none);
        EXPECT_FALSE(o[L"hung"].flag);
    }

    // The same as lines, one an instance; one instance alone is one object.
    EXPECT_EQ(RunStatusSwitch({L"/status", L"/all"}, four, sources, text), kStatusNotRunning);
    EXPECT_EQ(text,
              L"Service1C: работает, 1с: процесс 77 с 2026.12.25 03:50:01, перезапусков 2, окно \"" +
                  boxed.window +
                  L"\", не отвечает\r\nService1C_Gone: не установлена\r\n"
                  L"Service1C_Idle: работает, 1с не запущена\r\nService1C_Stopped: остановлена");
    EXPECT_EQ(RunStatusSwitch({L"/status", L"/json"}, four, sources, text), kStatusBlocked);
    ASSERT_TRUE(JsonReader(text).Read(all)) << plat::ToUtf8(text);
    EXPECT_EQ(all.kind, Json::Object);
    // No instance registered: the default's line, as /status alone.
    EXPECT_EQ(RunStatusSwitch({L"/status", L"/all"}, {}, sources, text), kStatusBlocked);
    EXPECT_EQ(text.rfind(L"Service1C: работает", 0), 0u);
}

TEST(Status, TheWorstOfTwoCodes) {
    // Not running is worst, then no client, then a client that is stuck.
    const int order[] = {kStatusHealthy, kStatusBlocked, kStatusNoClient, kStatusNotRunning};
    for (size_t i = 0; i < std::size(order); ++i)
        for (size_t j = 0; j < std::size(order); ++j)
            EXPECT_EQ(WorseStatus(order[i], order[j]), order[std::max(i, j)]) << i << " " << j;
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

// Shows nothing and keeps each text by the outlet it was sent to, so a test can count them. The
// kind of notice is dropped, and Interactive answers whatever the test has set.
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
