// Installs that never wait for a person: where a box may be shown, where its
// text goes otherwise, the settings switch of scripted deployments, and
// Service.exe itself run on a window station no one sees.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ScopedService.h"
#include "platform/ConsoleOutput.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "platform/Unattended.h"
#include "platform/UniqueHandle.h"
#include "service/SettingsSwitch.h"
#include "shared/ServiceOptions.h"
#include "shared/ServiceSettings.h"
#include "shared/SettingsSchema.h"
#include "support/TestSupport.h"

namespace {

using testing_support::TempDir;

// Records what plat::Notify sends and where, in place of the real outlets. Calls are appended, not
// overwritten, so a text sent twice or to a second outlet shows as an extra entry. events and
// eventKinds grow together: entry i of one belongs to entry i of the other. The kind of a box is
// not kept.
struct RecordingOutlets : plat::NoticeOutlets {
    // False unless a test sets it, so the messages of RunSettingsSwitch land in stderrLines and
    // events below.
    bool interactive = false;
    std::vector<std::wstring> boxes, stderrLines, events;
    std::vector<plat::NoticeKind> eventKinds;
    bool Interactive() override { return interactive; }
    void Box(const std::wstring& t, plat::NoticeKind) override { boxes.push_back(t); }
    void WriteStandardError(const std::wstring& t) override { stderrLines.push_back(t); }
    void WriteEvent(const std::wstring& t, plat::NoticeKind kind) override {
        events.push_back(t);
        eventKinds.push_back(kind);
    }
};

// Someone can answer only when all three facts hold: the station name equals WinSta0, it has a
// desktop, and the session is not 0. Most rows differ from the first in a single fact, so a
// failing row points to the condition at fault. The two Service-0x0-3e7$ rows differ only in
// session, which shows that the station name alone is enough to refuse. The last row catches a
// comparison by prefix.
TEST(Unattended, OnlyTheInteractiveStationWithADesktopOutsideSessionZeroCanAnswer) {
    struct Case {
        const wchar_t* station;
        bool desktop;
        DWORD session;
        bool answers;
    };
    const Case cases[] = {
        {L"WinSta0", true, 1, true},
        {L"winsta0", true, 2, true},            // names are not case-sensitive
        {L"WinSta0", false, 1, false},          // no desktop to show it on
        {L"WinSta0", true, 0, false},           // session 0: a service's session
        {L"Service-0x0-3e7$", true, 0, false},  // SYSTEM's non-interactive station
        {L"Service-0x0-3e7$", true, 1, false},
        {L"__wineservice_winstation", true, 1, false},  // where Wine runs services
        {L"", true, 1, false},                          // the name could not be read
        {L"WinSta0x", true, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::SomeoneCanAnswer({c.station, c.desktop, c.session}), c.answers)
            << plat::ToUtf8(c.station) << " desktop=" << c.desktop << " session=" << c.session;
}

TEST(Unattended, NoticeIsABoxOrStandardErrorAndTheEventLogNeverBoth) {
    // All four combinations run, each with fresh outlets, so nothing recorded for one can satisfy
    // another.
    for (const bool interactive : {true, false}) {
        for (const plat::NoticeKind kind : {plat::NoticeKind::Information, plat::NoticeKind::Error}) {
            RecordingOutlets outlets;
            outlets.interactive = interactive;
            plat::Notify(outlets, L"text", kind);
            // Whole vectors are compared, so a notice sent twice to the right outlet fails as
            // surely as one sent to the wrong outlet.
            const std::vector<std::wstring> one{L"text"}, none;
            EXPECT_EQ(outlets.boxes, interactive ? one : none);
            EXPECT_EQ(outlets.stderrLines, interactive ? none : one);
            EXPECT_EQ(outlets.events, interactive ? none : one);
            if (!interactive) {
                EXPECT_EQ(outlets.eventKinds[0], kind);
            }
        }
    }
}

TEST(Unattended, ThisTestProgramRunsOnTheInteractiveStation) {
    // A plain check of the probe itself: Wine's programs run on "WinSta0",
    // as a logged-on user's do on Windows.
    const plat::StationInfo here = plat::CurrentStation();
    // The session is printed but not checked; the line shows in the test log what the probe found.
    std::printf("station=%s desktop=%d session=%lu\n", plat::ToUtf8(here.Station).c_str(),
                here.HasDesktop, here.Session);
    EXPECT_TRUE(plat::EqualsNoCase(here.Station, L"WinSta0"));
    EXPECT_TRUE(here.HasDesktop);
}

// ------------------------------------------------------------ /settings

std::vector<std::wstring> Args(std::initializer_list<const wchar_t*> list) {
    // The switch comes first, as on a real command line, so args[1] is the first KEY=value
    // argument. The texts are copied, so the pointers need not outlive the call.
    std::vector<std::wstring> args{L"/settings"};
    for (const wchar_t* a : list) args.push_back(a);
    return args;
}

// The second call shows that arguments after the switch do not hide it, the last one that the bare
// word without a slash or dash does not count.
TEST(SettingsSwitch, IsFoundInAnyCaseAfterSlashOrDash) {
    EXPECT_TRUE(HasSettingsSwitch({L"/settings"}));
    EXPECT_TRUE(HasSettingsSwitch({L"-SETTINGS", L"BINPATH=x"}));
    EXPECT_FALSE(HasSettingsSwitch({L"/install", L"/silent"}));
    EXPECT_FALSE(HasSettingsSwitch({L"settings"}));
}

// All rows go through one call of RunSettingsSwitch and are then read back by LoadSettings and
// LoadServiceOptions. A key can therefore have one row only, because a name given twice is
// refused. Some arguments end in "|" and some do not; both forms must give the same value.
TEST(SettingsSwitch, EveryKeyGivenReadsBackThroughTheLoaders) {
    // One row for every key the switch takes, each value unlike the key's
    // default, so that a value written under the wrong section or key shows.
    struct Row {
        const wchar_t* arg;
        // Gets both loaded structures. The generic lambdas name just the one they look at and
        // leave the other parameter unnamed.
        std::function<void(const ServiceSettings&, const ServiceOptions&)> check;
    };
    const Row rows[] = {
        {L"BINPATH=C:\\Program Files\\1cv8\\8.3.24.1467\\bin\\1cv8.exe|",
         [](auto& s, auto&) {
             EXPECT_EQ(s.BinPath, L"C:\\Program Files\\1cv8\\8.3.24.1467\\bin\\1cv8.exe");
         }},
        // Only the "|" is dropped: the folder keeps its final backslash.
        {L"basepath=D:\\Базы\\Торговля\\|",
         [](auto& s, auto&) { EXPECT_EQ(s.BasePath, L"D:\\Базы\\Торговля\\"); }},
        {L"SQL=1|", [](auto& s, auto&) { EXPECT_TRUE(s.SQL); }},
        {L"SQLSERV=srv1c:1541|", [](auto& s, auto&) { EXPECT_EQ(s.SQLServ, L"srv1c:1541"); }},
        {L"DBSERV=trade|", [](auto& s, auto&) { EXPECT_EQ(s.DBServ, L"trade"); }},
        {L"WMCLOSE=1|", [](auto& s, auto&) { EXPECT_TRUE(s.WMClose); }},
        {L"STOPTIMEOUT=60|", [](auto&, auto& o) { EXPECT_EQ(o.StopTimeoutSec, 60u); }},
        {L"RESTARTCLIENT=1", [](auto&, auto& o) { EXPECT_TRUE(o.RestartClient); }},
        {L"HUNGAFTER=45|", [](auto&, auto& o) { EXPECT_EQ(o.HungAfterSec, 45u); }},
        {L"RestartBlockedAfter=30|", [](auto&, auto& o) { EXPECT_EQ(o.RestartBlockedAfterMin, 30u); }},
        {L"KEEPDAYS=14|", [](auto&, auto& o) { EXPECT_EQ(o.LogKeepDays, 14u); }},
        {L"CLIENTARGUMENTS=/C\"обмен\" /UC7319|",
         [](auto&, auto& o) { EXPECT_EQ(o.ClientArguments, L"/C\"обмен\" /UC7319"); }},
        {L"DEPENDONSERVICE=RpcSs|",
         [](auto&, auto& o) { EXPECT_EQ(o.DependOnService, std::vector<std::wstring>{L"RpcSs"}); }},
        {L"DELAYEDSTART=1", [](auto&, auto& o) { EXPECT_TRUE(o.DelayedStart); }},
    };
    // Keeps the table complete: a setting added to kAllSettings without a row here fails the test.
    for (const Setting* setting : settings::kAllSettings) {
        const std::wstring name = setting->Property;
        // The "=" is part of the comparison so that one name cannot pass for a longer one. For SQL
        // the first four characters are taken: "SQL=" matches, while "SQLS" from the SQLSERV row
        // does not.
        const bool covered = std::any_of(std::begin(rows), std::end(rows), [&](const Row& r) {
            return plat::EqualsNoCase(std::wstring(r.arg).substr(0, name.size() + 1), name + L"=");
        });
        EXPECT_TRUE(covered) << "no row for " << plat::ToUtf8(name);
    }
    TempDir dir(L"settings");
    const std::wstring ini = dir / L"Service.ini";
    std::vector<std::wstring> args{L"/settings"};
    for (const Row& r : rows) args.push_back(r.arg);
    RecordingOutlets outlets;
    // Stops the test on failure, since the checks below would only compare defaults with the rows.
    ASSERT_EQ(RunSettingsSwitch(args, ini, outlets), 0);
    EXPECT_TRUE(outlets.stderrLines.empty());
    const ServiceSettings s = LoadSettings(ini);
    const ServiceOptions o = LoadServiceOptions(ini);
    for (const Row& r : rows) {
        // The expectations sit inside the lambdas, so this trace is what names the argument of a
        // failing row.
        SCOPED_TRACE(plat::ToUtf8(r.arg));
        r.check(s, o);
    }
    // A new file is UTF-16LE, so the Cyrillic folder survives any code page.
    EXPECT_EQ(testing_support::ReadBytes(ini).substr(0, 2), std::string("\xFF\xFE"));
}

// The file starts with wm_close=1, so a switch that took 0 for "not given" would leave the flag
// true.
TEST(SettingsSwitch, AZeroFlagIsWrittenAsZero) {
    TempDir dir(L"settings");
    const std::wstring ini = dir / L"Service.ini";
    ::WritePrivateProfileStringW(L"Info", L"wm_close", L"1", ini.c_str());
    RecordingOutlets outlets;
    ASSERT_EQ(RunSettingsSwitch(Args({L"WMCLOSE=0|", L"RESTARTCLIENT=0"}), ini, outlets), 0);
    EXPECT_FALSE(LoadSettings(ini).WMClose);
    // The text is read instead of the loaded flag: RestartClient is false by default, so a key
    // that was never written would load the same way as a written 0.
    EXPECT_EQ(plat::IniFile(ini).ReadString(L"Service", L"RestartClient", L"<missing>"), L"0");
}

// An empty value counts as not given. "BINPATH=|" leaves the old BinPath alone and "SQL=|" creates
// no key, while BASEPATH, which has a value, replaces the old folder. The comment line and the
// foreign section must survive the write.
TEST(SettingsSwitch, KeysNotGivenAndTheRestOfTheFileStay) {
    TempDir dir(L"settings");
    const std::wstring ini = dir / L"Service.ini";
    const std::wstring text =
        L"; заметка администратора\r\n[Paths]\r\nBasePath=D:\\Old\r\nBinPath=C:\\1cv8.exe\r\n"
        L"[Other]\r\nKey=Value\r\n";
    // The UTF-16LE byte order mark, followed by the wide characters as they lie in memory. Without
    // the mark the profile functions would read the bytes as ANSI text.
    std::string before = "\xFF\xFE";
    before.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    testing_support::WriteBytes(ini, before);
    RecordingOutlets outlets;
    ASSERT_EQ(RunSettingsSwitch(Args({L"BINPATH=|", L"BASEPATH=D:\\New|", L"SQL=|"}), ini, outlets), 0);
    const plat::IniFile file(ini);
    EXPECT_EQ(file.ReadString(L"Paths", L"BasePath", L""), L"D:\\New");
    EXPECT_EQ(file.ReadString(L"Paths", L"BinPath", L""), L"C:\\1cv8.exe");
    EXPECT_EQ(file.ReadString(L"Other", L"Key", L""), L"Value");
    // The default "<missing>" tells a key that is absent from one that is present but empty.
    EXPECT_EQ(file.ReadString(L"Info", L"SQL", L"<missing>"), L"<missing>");
    EXPECT_NE(testing_support::ReadUtf16(ini).find(L"; заметка администратора"), std::wstring::npos);
}

// Empty values alone are not an error: the exit code is 0, and no empty file is left behind.
TEST(SettingsSwitch, NothingGivenMakesNoFile) {
    TempDir dir(L"settings");
    RecordingOutlets outlets;
    EXPECT_EQ(RunSettingsSwitch(Args({L"BINPATH=|", L"BASEPATH="}), dir / L"Service.ini", outlets), 0);
    EXPECT_EQ(::GetFileAttributesW((dir / L"Service.ini").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(SettingsSwitch, AWrongValueWritesNothingAndSaysWhy) {
    struct Case {
        const wchar_t* arg;
        const wchar_t* names;  // what the message must name
    };
    const Case cases[] = {
        {L"SQL=yes|", L"SQL"},  // would read back as false
        {L"WMCLOSE=2|", L"WMCLOSE"},
        {L"STOPTIMEOUT=0|", L"STOPTIMEOUT"},
        {L"STOPTIMEOUT=abc|", L"STOPTIMEOUT"},
        {L"STOPTIMEOUT=0x10|", L"STOPTIMEOUT"},
        {L"STOPTIMEOUT=99999999999|", L"STOPTIMEOUT"},
        {L"HUNGAFTER=-1|", L"HUNGAFTER"},  // 0 is a value of its own: the check off
        {L"KEEPDAYS=-1|", L"KEEPDAYS"},
        {L"RESTARTBLOCKEDAFTER=half|", L"RESTARTBLOCKEDAFTER"},
        {L"BASEPATH=D:\\Bases\" BINPATH=C:\\1cv8.exe", L"BASEPATH"},  // a quote swallowed by "\""
        {L"PASSWORD=secret|", L"PASSWORD=secret"},                    // no such setting
        {L"BINPATH", L"BINPATH"},                                     // no value at all
        // Read back otherwise than given: refused, never bent.
        {L"DBSERV=   |", L"DBSERV"},
        {L"DBSERV=   ", L"DBSERV"},
        {L"BASEPATH= C:\\Base2 |", L"BASEPATH"},
        {L"BASEPATH=C:\\Base2 ", L"BASEPATH"},
        {L"SQLSERV= srv1c", L"SQLSERV"},
        {L"DBSERV='trade'|", L"DBSERV"},
        {L"DBSERV='trade'", L"DBSERV"},
        // A name given twice, in any case, even when the other is empty.
        {L"binpath=C:\\other\\1cv8.exe", L"BINPATH"},
        {L"BINPATH=|", L"BINPATH"},
    };
    for (const Case& c : cases) {
        TempDir dir(L"settings");
        const std::wstring ini = dir / L"Service.ini";
        RecordingOutlets outlets;
        EXPECT_EQ(RunSettingsSwitch(Args({L"BINPATH=C:\\1cv8.exe|", c.arg}), ini, outlets), 2)
            << plat::ToUtf8(c.arg);
        EXPECT_EQ(::GetFileAttributesW(ini.c_str()), INVALID_FILE_ATTRIBUTES)
            << plat::ToUtf8(c.arg) << ": the valid value before it must not be written either";
        ASSERT_EQ(outlets.stderrLines.size(), 1u) << plat::ToUtf8(c.arg);
        EXPECT_NE(outlets.stderrLines[0].find(c.names), std::wstring::npos)
            << plat::ToUtf8(outlets.stderrLines[0]);
        EXPECT_EQ(outlets.events, outlets.stderrLines);
        EXPECT_TRUE(outlets.boxes.empty());
    }
    // A text longer than a read can return would come back cut.
    TempDir dir(L"settings");
    RecordingOutlets outlets;
    const std::wstring longValue = L"DBSERV=" + std::wstring(2048, L'a');
    EXPECT_EQ(RunSettingsSwitch(Args({longValue.c_str()}), dir / L"Service.ini", outlets), 2);
}

// Covers three refusals: a duplicate name, a value of blanks and a quoted value. The file is
// compared byte by byte and has no byte order mark, so even a rewrite of the same settings in
// another encoding would show.
TEST(SettingsSwitch, RefusalsLeaveAnExistingFileAsItWas) {
    TempDir dir(L"settings");
    const std::wstring ini = dir / L"Service.ini";
    const std::string before = "[SQL]\r\nDBServ=trade\r\n[Info]\r\nSQL=1\r\n";
    testing_support::WriteBytes(ini, before);
    for (const auto& args : {Args({L"SQL=1", L"sql=0"}), Args({L"DBSERV=   "}), Args({L"DBSERV='x'"})}) {
        RecordingOutlets outlets;
        EXPECT_EQ(RunSettingsSwitch(args, ini, outlets), 2) << plat::ToUtf8(args[1]);
        EXPECT_EQ(testing_support::ReadBytes(ini), before);
    }
    // Quotes or blanks inside a value are kept as they are.
    RecordingOutlets outlets;
    // The same file accepts a good value afterwards, so the refusals above came from the arguments
    // and not from a file that could not be written.
    ASSERT_EQ(RunSettingsSwitch(Args({L"DBSERV=it's trade"}), ini, outlets), 0);
    EXPECT_EQ(plat::IniFile(ini).ReadString(L"SQL", L"DBServ", L""), L"it's trade");
}

// A start order that could never be kept: on the service itself, or one
// that closes a circle through the folder's other instances' files.
TEST(SettingsSwitch, AStartOrderOnItselfOrInACircleWritesNothing) {
    TempDir dir(L"circle");
    const std::wstring ini = dir / L"Service.ini";
    const std::string before = "[Info]\r\nSQL=1\r\n";
    testing_support::WriteBytes(ini, before);
    testing_support::WriteBytes(dir / L"Service.A.ini", "[Service]\r\nDependOnService=Service1C_B\r\n");
    testing_support::WriteBytes(dir / L"Service.B.ini", "[Service]\r\nDependOnService=Service1C\r\n");
    struct Case {
        const wchar_t* given;
        const wchar_t* says;
    };
    const Case cases[] = {
        {L"DEPENDONSERVICE=Service1C", L"служба \"Service1C\" не может запускаться после самой себя"},
        {L"DEPENDONSERVICE=service1c", L"служба \"Service1C\" не может запускаться после самой себя"},
        {L"DEPENDONSERVICE=RpcSs;SERVICE1C_A",
         L"зависимость от \"SERVICE1C_A\" замкнула бы круг: Service1C -> SERVICE1C_A -> Service1C_B -> "
         L"Service1C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.given));
        RecordingOutlets outlets;
        EXPECT_EQ(RunSettingsSwitch(Args({L"/settings", c.given}), ini, outlets, L"Service1C"), 2);
        EXPECT_EQ(testing_support::ReadBytes(ini), before);
        ASSERT_EQ(outlets.stderrLines.size(), 1u);
        EXPECT_EQ(outlets.stderrLines[0], L"Параметр DEPENDONSERVICE не записан: " +
                                              std::wstring(c.says) + L". Service.ini не изменён.");
    }
    // The same instance's own file is not its start order once a new one is given.
    RecordingOutlets outlets;
    EXPECT_EQ(RunSettingsSwitch(Args({L"/settings", L"DEPENDONSERVICE=Service1C_A"}),
                                dir / L"Service.B.ini", outlets, L"Service1C_B"),
              2);
    EXPECT_EQ(RunSettingsSwitch(Args({L"/settings", L"DEPENDONSERVICE=RpcSs"}), dir / L"Service.B.ini",
                                outlets, L"Service1C_B"),
              0);
    EXPECT_EQ(LoadServiceOptions(dir / L"Service.B.ini").DependOnService,
              std::vector<std::wstring>{L"RpcSs"});
}

// Exit code 1 separates a failed write from code 2, a refused argument. The argument here is
// valid, so only the target can cause the failure.
TEST(SettingsSwitch, AFileThatRefusesTheWriteExitsOne) {
    TempDir dir(L"settings");
    // A folder where the file should be: every profile-string write fails.
    const std::wstring ini = dir / L"Service.ini";
    ASSERT_TRUE(::CreateDirectoryW(ini.c_str(), nullptr));
    RecordingOutlets outlets;
    EXPECT_EQ(RunSettingsSwitch(Args({L"BASEPATH=D:\\Base"}), ini, outlets), 1);
    ASSERT_EQ(outlets.stderrLines.size(), 1u);
    // The full path is expected in the message, so that the reader knows which file refused.
    EXPECT_NE(outlets.stderrLines[0].find(L"Unable to write to " + ini), std::wstring::npos)
        << plat::ToUtf8(outlets.stderrLines[0]);
}

// ------------------------------------------- Service.exe on a hidden station

// A window station and desktop of this test, where no one could answer a box.
class HiddenStation {
public:
    // The process id in the name keeps two test runs at once apart. CreateDesktopW works on the
    // station the process currently belongs to, so the process moves to the new station, makes the
    // desktop and moves back. A failed step leaves its handle null, which Made reports.
    HiddenStation() {
        name_ = L"S1CHidden" + std::to_wstring(::GetCurrentProcessId());
        station_ = ::CreateWindowStationW(name_.c_str(), 0, WINSTA_ALL_ACCESS, nullptr);
        if (!station_) return;
        HWINSTA own = ::GetProcessWindowStation();
        // Without this return the desktop would be made on the process's own station, where a box
        // could be seen.
        if (!::SetProcessWindowStation(station_)) return;
        desktop_ = ::CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
        ::SetProcessWindowStation(own);
    }
    // The desktop is closed before the station that contains it. The handle of the process's own
    // station is only borrowed and is not closed.
    ~HiddenStation() {
        if (desktop_) ::CloseDesktop(desktop_);
        if (station_) ::CloseWindowStation(station_);
    }
    bool Made() const { return station_ && desktop_; }
    // The "station\desktop" form in which a process start names its desktop; for process 1234 it
    // is S1CHidden1234\Default.
    std::wstring Desktop() const { return name_ + L"\\Default"; }

private:
    std::wstring name_;
    HWINSTA station_ = nullptr;
    HDESK desktop_ = nullptr;
};

// Look at ended first: exitCode is also 0 when the run never started because its output file could
// not be made. errors holds standard output as well, since both streams go to one file.
struct RunResult {
    bool ended = false;
    DWORD exitCode = 0;
    std::string errors;
};

// Runs the program on `desktop` with its standard error in a file; ends it
// when it has not finished after 30 s (a box nobody can answer).
RunResult RunOn(const std::wstring& desktop, const std::wstring& commandLine, const TempDir& dir) {
    RunResult result;
    const std::wstring errPath = dir / L"stderr.txt";
    // TRUE makes the handle inheritable; without it the child could not write to the file.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // CREATE_ALWAYS empties the file, so a second run in the same folder does not see the text of
    // the first.
    plat::UniqueFile err(::CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!err) return result;
    testing_support::ChildStart how;
    how.standardHandles = true;
    how.output = err.get();
    how.error = err.get();
    how.desktop = desktop;
    {
        const testing_support::Child child = testing_support::StartChild(commandLine, how);
        // The child has its own inherited handle by now, so this copy is no longer needed.
        err.reset();
        result.exitCode = testing_support::WaitExit(child, 30000);
        // WaitExit gives STILL_ACTIVE for a program that overstays, so a program that returned
        // that very number would count as not ended.
        result.ended = result.exitCode != STILL_ACTIVE;
    }  // one that did not end is ended here
    // Read only after the child is gone, when no more text can be added.
    result.errors = testing_support::ReadBytes(errPath);
    return result;
}

TEST(Unattended, ServiceExeOnAHiddenStationShowsNoBoxAndSaysItOnStandardError) {
    HiddenStation hidden;
    ASSERT_TRUE(hidden.Made()) << "cannot make a window station of our own: " << ::GetLastError();
    TempDir dir(L"hidden");
    const std::wstring exe = dir / L"Service.exe";
    ASSERT_TRUE(::CopyFileW(testing_support::BuildPath(SERVICE_EXE).c_str(), exe.c_str(), FALSE));
    const std::wstring quoted = L"\"" + exe + L"\"";
    testing_support::ScopedService::Remove(L"Service1C");

    // Without /silent: the success box would be shown on a desktop; here its text is a line.
    RunResult installed = RunOn(hidden.Desktop(), quoted + L" /install", dir);
    ASSERT_TRUE(installed.ended) << "Service.exe /install waited for a box on a hidden station";
    EXPECT_EQ(installed.exitCode, 0u) << installed.errors;
    EXPECT_NE(installed.errors.find("Service installed successfully"), std::string::npos)
        << installed.errors;

    // Installed already: the failure, which shows its box even with /silent.
    RunResult failed = RunOn(hidden.Desktop(), quoted + L" /install /silent", dir);
    ASSERT_TRUE(failed.ended) << "Service.exe /install /silent waited for a box on a hidden station";
    EXPECT_EQ(failed.exitCode, 1u);
    EXPECT_NE(failed.errors.find("Service \"1C Service\" failed to install with error: "),
              std::string::npos)
        << failed.errors;

    RunResult removed = RunOn(hidden.Desktop(), quoted + L" /uninstall", dir);
    ASSERT_TRUE(removed.ended);
    EXPECT_EQ(removed.exitCode, 0u) << removed.errors;
    EXPECT_NE(removed.errors.find("Service uninstalled successfully"), std::string::npos)
        << removed.errors;

    RunResult gone = RunOn(hidden.Desktop(), quoted + L" /uninstall /silent", dir);
    ASSERT_TRUE(gone.ended);
    EXPECT_EQ(gone.exitCode, 1u);
    EXPECT_NE(gone.errors.find("failed to uninstall with error: "), std::string::npos) << gone.errors;

    // The settings switch of the same program: its Russian message in the output code page on
    // standard error, nothing written beside the program.
    RunResult wrong = RunOn(hidden.Desktop(), quoted + L" /settings \"BASEPATH=D:\\Base|\" SQL=yes",
                            dir);
    ASSERT_TRUE(wrong.ended);
    EXPECT_EQ(wrong.exitCode, 2u);
    EXPECT_NE(
        wrong.errors.find(plat::EncodeForOutput(L"Параметр SQL не записан", plat::OutputCodePage())),
        std::string::npos)
        << wrong.errors;
    EXPECT_EQ(::GetFileAttributesW((dir / L"Service.ini").c_str()), INVALID_FILE_ATTRIBUTES);
    RunResult written = RunOn(hidden.Desktop(), quoted + L" /settings \"BASEPATH=D:\\Base\\|\"", dir);
    ASSERT_TRUE(written.ended);
    EXPECT_EQ(written.exitCode, 0u) << written.errors;
    EXPECT_EQ(plat::IniFile(dir / L"Service.ini").ReadString(L"Paths", L"BasePath", L""), L"D:\\Base\\");
    testing_support::ScopedService::Remove(L"Service1C");
}

}  // namespace
