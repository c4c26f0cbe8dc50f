// Named instances: every name that differs between them, the names a
// command line may give, and what a process that chose one reads and writes.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/ServiceApp.h"
#include "platform/Unattended.h"
#include "platform/UniqueHandle.h"
#include "platform/Text.h"
#include "service/LogUnit.h"
#include "service/SettingsSwitch.h"
#include "service/main.h"
#include "ScopedService.h"
#include "shared/FolderInstances.h"
#include "shared/LogonStore.h"
#include "shared/ServiceIdentity.h"
#include "shared/StartOrderCheck.h"
#include "shared/ServiceOptions.h"
#include "shared/ServiceSettings.h"
#include "support/TestSupport.h"

namespace {

using Args = std::vector<std::wstring>;

// The named identity is built from the same parts as the default, joined differently by kind: an
// underscore for the service name, dots inside the settings file name, a nested folder for the
// log, a subkey for the logon. The command switch and the caption suffix stay empty for the
// default, so its command line and titles carry no trace of instances.
TEST(ServiceIdentity, TheDefaultKeepsTheNamesItAlwaysHadAndANamedOneGetsItsOwn) {
    struct Case {
        ServiceIdentity identity;
        const wchar_t *service, *display, *ini, *log, *key, *command, *caption;
    };
    const Case cases[] = {
        {ServiceIdentity(), L"Service1C", L"1C Service", L"Service.ini", L"!1C Log Files\\",
         L"SOFTWARE\\Service1C", L"", L""},
        {ServiceIdentity(L"Trade-2_b"), L"Service1C_Trade-2_b", L"1C Service (Trade-2_b)",
         L"Service.Trade-2_b.ini", L"!1C Log Files\\Trade-2_b\\", L"SOFTWARE\\Service1C\\Trade-2_b",
         L" /instance Trade-2_b", L" (Trade-2_b)"},
    };
    for (const Case& c : cases) {
        const ServiceIdentity& i = c.identity;
        EXPECT_EQ(i.ServiceName(), c.service);
        // The event source is expected to equal the service name, so entries of two instances can
        // be told apart by source.
        EXPECT_EQ(i.EventSource(), c.service);
        EXPECT_EQ(i.DisplayName(), c.display);
        EXPECT_EQ(i.SettingsFileName(), c.ini);
        EXPECT_EQ(i.LogFolderName(), c.log);
        EXPECT_EQ(i.LogonKeyPath(), c.key);
        EXPECT_EQ(i.CommandLineSwitch(), c.command);
        EXPECT_EQ(i.CaptionSuffix(), c.caption);
    }
}

TEST(ServiceIdentity, ANameIsOneToThirtyTwoLatinLettersDigitsDashesAndUnderscoresAndNoDevice) {
    // The rows pair each limit with its neighbour: 32 characters pass and 33 fail, "com9" is a
    // device while "com10" is a plain name, "sample" is reserved while "samples" is free.
    const std::pair<std::wstring, bool> cases[] = {
        {L"Trade", true},
        {L"a", true},
        {std::wstring(32, L'z'), true},
        {L"0-_9", true},
        {L"", false},
        {std::wstring(33, L'z'), false},
        {L"Торговля", false},  // not Latin
        {L"a b", false},
        {L"a.b", false},  // would read as another settings file's name
        {L"a\\b", false},
        {L"a/b", false},
        {L"a\"b", false},
        {L"a&b", false},
        {L"a%b", false},
        {L"a$b", false},  // PowerShell's variables
        {L"a*", false},
        {L"a:b", false},
        // Device names in any case: their log folder could not be made.
        {L"con", false},
        {L"PRN", false},
        {L"Aux", false},
        {L"nul", false},
        {L"NUL", false},
        {L"com1", false},
        {L"COM9", false},
        {L"com0", false},
        {L"lpt1", false},
        {L"Lpt9", false},
        {L"nul.txt", false},
        {L"com\u00B9", false},  // refused by their dot and superscript
        {L"con1", true},
        {L"com10", true},
        {L"lpt", true},
        {L"nula", true},
        // The package's sample settings file, Service.sample.ini.
        {L"sample", false},
        {L"SAMPLE", false},
        {L"samples", true},
    };
    for (const auto& [name, good] : cases) {
        // An empty string means the name is accepted; any text is the reason it was refused.
        const std::wstring refusal = InstanceNameRefusal(name);
        EXPECT_EQ(refusal.empty(), good) << plat::ToUtf8(name);
        // An empty name only has to be refused. There is nothing to quote back, so the check for
        // the quoted name is skipped.
        if (!good && !name.empty()) {
            EXPECT_NE(refusal.find(L"\"" + name + L"\""), std::wstring::npos) << "names it";
        }
    }
}

TEST(ServiceIdentity, AServiceNameNamesOneOfOursOrNone) {
    // L"" and nullptr mean different things here: L"" is our default service, whose instance name
    // is empty, and nullptr is a service that is not ours. A valid prefix is not enough, since the
    // part after the underscore must itself pass as an instance name: "Service1C_nul" fails for
    // that reason.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"Service1C", L""},
        {L"service1c", L""},
        {L"Service1C_Trade", L"Trade"},
        {L"SERVICE1C_Trade", L"Trade"},
        {L"Service1C_", nullptr},
        {L"Service1CTrade", nullptr},
        {L"Service1C_a.b", nullptr},
        {L"Service1C_nul", nullptr},
        {L"RpcSs", nullptr},
        {L"", nullptr},
    };
    for (const auto& [service, instance] : cases) {
        const std::optional<ServiceIdentity> identity = IdentityOfService(service);
        EXPECT_EQ(identity.has_value(), instance != nullptr) << plat::ToUtf8(service);
        // EXPECT_EQ above does not stop the test, so both sides are tested before use: an empty
        // optional must not be dereferenced, nor a null pointer compared as text.
        if (identity && instance) {
            EXPECT_EQ(identity->Instance(), instance);
        }
    }
}

TEST(StartOrder, ItselfOrACircleIsRefusedAndAnyOtherOrderTaken) {
    // A -> B -> C, D -> D's own (a circle not through the one asked about).
    const std::map<std::wstring, std::vector<std::wstring>> graph = {
        {L"A", {L"B"}}, {L"B", {L"C", L"RpcSs"}}, {L"D", {L"D"}}, {L"E", {L"A"}}};
    // Stands in for the system's service list. Names match in any case, and an unknown one such as
    // RpcSs has no dependencies, so the walk ends there.
    const DependenciesOf of = [&](const std::wstring& name) {
        for (const auto& [n, deps] : graph)
            if (plat::EqualsNoCase(n, name)) return deps;
        return std::vector<std::wstring>{};
    };
    struct Case {
        const wchar_t* service;
        std::vector<std::wstring> dependencies;
        // The expected text spells out the path. For C on "e" the walk goes e -> A -> B -> C and
        // returns to the start; "e" is shown as it was given, while the later names come from the
        // graph.
        const wchar_t* says;  // nullptr: taken
    };
    // D depends on itself, so the row "B on D" also proves that the walk ends on a circle that
    // never reaches B. In the row "A on E" the path closes as A -> E -> A without touching A's
    // stored dependency on B.
    const Case cases[] = {
        {L"C", {L"C"}, L"служба \"C\" не может запускаться после самой себя"},
        {L"C", {L"RpcSs", L"c"}, L"служба \"C\" не может запускаться после самой себя"},
        {L"C", {L"A"}, L"зависимость от \"A\" замкнула бы круг: C -> A -> B -> C"},
        {L"C", {L"RpcSs", L"e"}, L"зависимость от \"e\" замкнула бы круг: C -> e -> A -> B -> C"},
        {L"A", {L"E"}, L"зависимость от \"E\" замкнула бы круг: A -> E -> A"},
        {L"B", {L"C", L"D"}, nullptr},  // D's own circle is not B's
        {L"A", {L"B"}, nullptr},        // its own old order is replaced, not followed
        {L"C", {}, nullptr},
        {L"X", {L"A", L"E", L"Tcpip"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.service));
        const std::wstring refusal = CircularDependencyRefusal(c.service, c.dependencies, of);
        // A null expectation becomes an empty string, which is how an accepted order is reported.
        EXPECT_EQ(refusal, c.says ? c.says : L"") << plat::ToUtf8(refusal);
    }
}

TEST(ServiceIdentity, TheSwitchIsTakenOutOfTheArgumentsAndTheRestKeepsItsOrder) {
    struct Case {
        const char* what;
        Args in;
        Args rest;
        // Of the accepted rows, L"" means that no switch was given. It cannot mean a switch with
        // an empty name, because that is refused.
        const wchar_t* instance;  // nullptr: refused
    };
    const Case cases[] = {
        {"none", {L"/install", L"/silent"}, {L"/install", L"/silent"}, L""},
        {"after the others",
         {L"/install", L"/silent", L"/instance", L"Trade"},
         {L"/install", L"/silent"},
         L"Trade"},
        {"first, dash, any case",
         {L"-INSTANCE", L"Pay", L"/logon", L"Admin"},
         {L"/logon", L"Admin"},
         L"Pay"},
        {"between settings",
         {L"/settings", L"/instance", L"B1", L"BINPATH=x"},
         {L"/settings", L"BINPATH=x"},
         L"B1"},
        {"no name", {L"/install", L"/instance"}, {}, nullptr},
        {"a wrong name", {L"/install", L"/instance", L"a b"}, {}, nullptr},
        {"a switch for a name", {L"/instance", L"/silent", L"/install"}, {}, nullptr},
        {"twice", {L"/instance", L"A", L"/instance", L"B"}, {}, nullptr},
        {"an empty name", {L"/instance", L""}, {}, nullptr},
    };
    for (const Case& c : cases) {
        // A copy, because TakeInstanceSwitch removes the switch and its name from the vector it is
        // handed.
        Args args = c.in;
        const InstanceChoice choice = TakeInstanceSwitch(args);
        // A refusal leaves the identity at the default, so callers have to look at Refusal before
        // using Identity. What remains in the arguments after a refusal is not checked.
        if (!c.instance) {
            EXPECT_FALSE(choice.Refusal.empty()) << c.what;
            EXPECT_TRUE(choice.Identity.IsDefault()) << c.what;
            continue;
        }
        EXPECT_EQ(choice.Refusal, L"") << c.what;
        // Given separates "no switch" from a chosen name: false for the row with L"", true for
        // "Trade".
        EXPECT_EQ(choice.Given, *c.instance != 0) << c.what;
        EXPECT_EQ(choice.Identity.Instance(), c.instance) << c.what;
        EXPECT_EQ(args, c.rest) << c.what;
    }
}

TEST(ServiceOptions, DependenciesAreNamesBetweenSemicolons) {
    // Spaces around a name are trimmed and empty pieces dropped, so " MSSQLSERVER ; ragent;;"
    // gives two names. Spaces, colons and brackets inside a name survive, as real service names
    // contain them.
    const std::pair<std::wstring, Args> cases[] = {
        {L"", {}},
        {L";", {}},
        {L"1C:Enterprise 8.3 Server Agent (x86-64)", {L"1C:Enterprise 8.3 Server Agent (x86-64)"}},
        {L" MSSQLSERVER ; ragent;;", {L"MSSQLSERVER", L"ragent"}},
    };
    for (const auto& [list, names] : cases)
        EXPECT_EQ(SplitServiceNames(list), names) << plat::ToUtf8(list);
}

// A process that chose an instance reads and writes that instance's files
// and key, and nothing of the default's.
class ChosenInstance : public ::testing::Test {
protected:
    // The choice holds for the whole process, so whatever asks for a path, key or name without
    // giving an identity gets UnitTest's until TearDown.
    void SetUp() override { ChooseInstance(ServiceIdentity(L"UnitTest")); }
    void TearDown() override {
        // Without this the tests that run later in the same process would go on using UnitTest's
        // files. The key removed next is a subkey of the default's, so the default logon survives,
        // and its path comes from an explicit identity, not from the current choice.
        ChooseInstance(ServiceIdentity());
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, ServiceIdentity(L"UnitTest").LogonKeyPath().c_str());
    }
};

TEST_F(ChosenInstance, SettingsLogAndLogonAreItsOwn) {
    EXPECT_EQ(SettingsFilePath(), plat::ExeFolder() + L"Service.UnitTest.ini");
    EXPECT_EQ(LogEventSource(), L"Service1C_UnitTest");
    const std::wstring log = LogWriter::LogFolder();
    // Only the end of the path is compared, since the folder it starts from depends on the
    // environment.
    EXPECT_EQ(log.substr(log.size() - std::wstring(L"!1C Log Files\\UnitTest\\").size()),
              L"!1C Log Files\\UnitTest\\");

    // The machine may already hold a default logon, so it is read first and compared later instead
    // of being expected empty.
    const InfobaseLogon before = LoadLogon(ServiceIdentity().LogonKeyPath());
    // No key path is given, so the save and the two loads that follow go to the chosen instance's
    // key.
    SaveLogon({L"InstanceUser", L"instance secret"});
    EXPECT_EQ(LoadLogon().User, L"InstanceUser");
    EXPECT_EQ(LoadLogon().Password, L"instance secret");
    const InfobaseLogon after = LoadLogon(ServiceIdentity().LogonKeyPath());
    EXPECT_EQ(after.User, before.User) << "the default instance's logon stays";
    EXPECT_EQ(after.Password, before.Password);
}

// The log of a named instance goes into its own folder inside the default
// one's; both are made when missing.
TEST_F(ChosenInstance, TheLogMakesItsFolderInsideTheDefaultOne) {
    testing_support::TempDir temp(L"instance log");
    // Both variables are redirected, so whichever one is consulted leads into the temporary folder
    // and the real log is left alone.
    testing_support::ScopedEnv tmp(L"TMP", temp.Path());
    testing_support::ScopedEnv tempVar(L"TEMP", temp.Path());
    // Declared before the writer that is built on it, so it is destroyed after the writer.
    plat::CriticalSection lock;
    LogWriter writer(lock);
    writer.Write(L"строка экземпляра");
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    const std::wstring text = testing_support::ReadUtf16(
        temp / (L"!1C Log Files\\UnitTest\\" + LogWriter::FileNameFor(now)));
    EXPECT_NE(text.find(L"строка экземпляра"), std::wstring::npos);
    // The parent folder is the default instance's log folder. A file of the same name there would
    // mean the line went to the default log as well.
    EXPECT_FALSE(plat::FileExists(temp / (L"!1C Log Files\\" + LogWriter::FileNameFor(now))));
}

}  // namespace

namespace {

// Keeps error texts for the assertions and drops information, so an installation never waits for
// someone to close a box.
struct QuietBoxes : plat::MessageBoxes {
    std::vector<std::wstring> errors;
    void Information(const std::wstring&) override {}
    void Error(const std::wstring& text) override { errors.push_back(text); }
};

struct NoEvents : plat::EventLog {
    void Error(const std::wstring&, const std::wstring&) override {}
    void Report(const std::wstring&, plat::EventType, DWORD, const std::wstring&) override {}
};

// Records the start order and lets the system have it, except the delayed
// start's level, which Wine refuses (ERROR_INVALID_LEVEL) where Windows
// keeps it: that one is only recorded.
struct RecordingConfig : plat::ServiceConfig {
    // One entry for each time the delayed start is passed on. An empty list means it was never
    // passed, which differs from a recorded FALSE.
    std::vector<BOOL> delayed;
    // Joined as "a;b;", the same form RegisteredDependencies returns, so one expected string
    // serves for both what was asked and what was stored.
    std::wstring dependencies;
    void SetDependencies(SC_HANDLE service, const std::vector<std::wstring>& names) override {
        for (const std::wstring& name : names) dependencies += name + L";";
        // The qualified name calls the base implementation; a plain call would come back to this
        // override without end.
        plat::ServiceConfig::SetDependencies(service, names);
    }
    void Change(SC_HANDLE service, DWORD level, void* info) override {
        if (level == SERVICE_CONFIG_DELAYED_AUTO_START_INFO) {
            // The level decides what info points to, so this cast holds only inside this branch.
            delayed.push_back(static_cast<SERVICE_DELAYED_AUTO_START_INFO*>(info)->fDelayedAutostart);
            return;
        }
        plat::SystemServiceConfig().Change(service, level, info);
    }
};

// The registration's list as the registry holds it, "a;b;" (Wine's
// QueryServiceConfigW leaves the list out; both keep it there). "<none>"
// without the value.
std::wstring RegisteredDependencies(const std::wstring& name) {
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + name;
    DWORD size = 0;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"DependOnService", RRF_RT_REG_MULTI_SZ, nullptr,
                       nullptr, &size) != ERROR_SUCCESS)
        return L"<none>";
    // Bytes are turned into characters, and two spare zeros ensure that the loop below meets an
    // empty string even if the stored value lacks its terminators.
    std::vector<wchar_t> list(size / sizeof(wchar_t) + 2, L'\0');
    ::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"DependOnService", RRF_RT_REG_MULTI_SZ, nullptr,
                   list.data(), &size);
    std::wstring names;
    // Each step jumps over a string and its terminator, and an empty string ends the list: "a",
    // "b", "" becomes "a;b;".
    for (const wchar_t* p = list.data(); *p; p += std::wcslen(p) + 1) names += std::wstring(p) + L";";
    return names;
}

// The named instance's registration from its own settings file: its name,
// its command line, and the start order that file asks for.
TEST_F(ChosenInstance, InstallationRegistersTheInstanceWithTheStartOrderOfItsFile) {
    // Taken while UnitTest is chosen and kept, because the choice changes twice below before the
    // file is written.
    const std::wstring ini = SettingsFilePath();
    struct Case {
        const wchar_t *dependOn, *delayed;
        std::wstring registered;
        // "0" expects an empty list, not {FALSE}: a start that is not delayed is never passed on
        // at all.
        std::vector<BOOL> delayedPassed;
    };
    const Case cases[] = {
        {nullptr, nullptr, L"<none>", {}},  // neither: the registration as it always was
        {L"Service1C_UnitTestBase; Service1C_UnitTestBase2",
         L"1",
         L"Service1C_UnitTestBase;Service1C_UnitTestBase2;",
         {TRUE}},
        {L"Service1C_UnitTestBase", L"0", L"Service1C_UnitTestBase;", {}},
    };
    // Each module is built while its own instance is chosen, so that it carries that instance's
    // name. Both services must really exist, because a dependency on an unknown one is refused, as
    // the end of this test shows.
    ChooseInstance(ServiceIdentity(L"UnitTestBase"));
    TService1C base;
    ChooseInstance(ServiceIdentity(L"UnitTestBase2"));
    TService1C base2;
    QuietBoxes boxes;
    NoEvents events;
    plat::ServiceApplication baseApp(boxes, events), base2App(boxes, events);
    baseApp.CreateForm(base);
    base2App.CreateForm(base2);
    ASSERT_TRUE(baseApp.Install(true));
    ASSERT_TRUE(base2App.Install(true));
    ChooseInstance(ServiceIdentity(L"UnitTest"));
    // The file is deleted for each row, and a null value writes no key, so the first row really
    // runs with neither setting present.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registered);
        ::DeleteFileW(ini.c_str());
        ::WritePrivateProfileStringW(L"Service", L"DependOnService", c.dependOn, ini.c_str());
        ::WritePrivateProfileStringW(L"Service", L"DelayedStart", c.delayed, ini.c_str());
        // Built anew after the file is rewritten, so no row can see the settings of the row
        // before.
        TService1C module;
        EXPECT_EQ(module.Name, L"Service1C_UnitTest");
        EXPECT_EQ(module.DisplayName, L"1C Service (UnitTest)");
        RecordingConfig config;
        plat::ServiceApplication app(boxes, events, config);
        app.CreateForm(module);
        ASSERT_TRUE(app.Install(true))
            << (boxes.errors.empty() ? "" : plat::ToUtf8(boxes.errors.back()));
        EXPECT_EQ(config.dependencies, c.registered == L"<none>" ? L"" : c.registered);
        EXPECT_EQ(config.delayed, c.delayedPassed);
        EXPECT_EQ(RegisteredDependencies(module.Name), c.registered);
        std::vector<wchar_t> image(2048);
        DWORD size = static_cast<DWORD>(image.size() * sizeof(wchar_t));
        ::RegGetValueW(HKEY_LOCAL_MACHINE,
                       (L"SYSTEM\\CurrentControlSet\\Services\\" + module.Name).c_str(), L"ImagePath",
                       RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, image.data(),
                       &size);
        // The path is quoted because it may contain spaces, and the switch follows outside the
        // quotes. It is what tells the started process which instance it is.
        EXPECT_EQ(std::wstring(image.data()), L"\"" + plat::ExePath() + L"\" /instance UnitTest");
        // Each row has to start unregistered, and the refusal check after the loop relies on
        // UnitTest being gone.
        EXPECT_TRUE(app.Uninstall(true));
    }
    // A dependency on a service that does not exist: refused, nothing registered.
    ::WritePrivateProfileStringW(L"Service", L"DependOnService", L"NoSuchService", ini.c_str());
    TService1C module;
    plat::ServiceApplication app(boxes, events);
    app.CreateForm(module);
    // The boxes are shared by all the installations above, so they are emptied for the count below
    // to cover this one alone.
    boxes.errors.clear();
    EXPECT_FALSE(app.Install(true));
    // An assertion that stops the test, because the next line indexes the first error.
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_NE(boxes.errors[0].find(L"\"NoSuchService\""), std::wstring::npos);
    EXPECT_EQ(RegisteredDependencies(module.Name), L"<none>");
    ::DeleteFileW(ini.c_str());
    // The services depended on go last, when nothing registered here still names them.
    baseApp.Uninstall(true);
    base2App.Uninstall(true);
}

}  // namespace

namespace {

struct QuietOutlets : plat::NoticeOutlets {
    std::vector<std::wstring> errors;
    // With nobody at the screen a refusal is expected on standard error, the one outlet recorded
    // here.
    bool Interactive() override { return false; }
    void Box(const std::wstring&, plat::NoticeKind) override {}
    void WriteStandardError(const std::wstring& text) override { errors.push_back(text); }
    void WriteEvent(const std::wstring&, plat::NoticeKind) override {}
};

// The new keys of "/settings": the client's arguments are written as given
// unless they would break its command line or not read back; the start
// order goes into the file (no service named: no registration to change).
TEST(SettingsSwitch, ClientArgumentsAndTheStartOrderAreWrittenOrRefusedWithNothingChanged) {
    testing_support::TempDir dir(L"settings");
    const std::wstring ini = dir / L"Service.ini";
    struct Case {
        const wchar_t* given;
        // 0 when the value is written, 2 when it is refused.
        int code;
        const wchar_t* key;
        const wchar_t* stored;  // nullptr: the key stays unwritten
    };
    // The bar ends a value and is not stored: "DEPENDONSERVICE=;|" leaves ";" in the file, a list
    // with no names in it. One unknown service refuses the whole list, even though RpcSs beside it
    // exists. The refused client arguments show an unclosed quote, enclosing quotes and a leading
    // space.
    const Case cases[] = {
        {L"CLIENTARGUMENTS=/C\"обмен 1\" /UC7319|", 0, L"ClientArguments", L"/C\"обмен 1\" /UC7319"},
        {L"CLIENTARGUMENTS=/C\"open|", 2, L"ClientArguments", nullptr},
        {L"CLIENTARGUMENTS=\"/C x\"|", 2, L"ClientArguments", nullptr},  // the quotes would go
        {L"CLIENTARGUMENTS= /UC1|", 2, L"ClientArguments", nullptr},
        {L"DELAYEDSTART=1", 0, L"DelayedStart", L"1"},
        {L"DELAYEDSTART=yes", 2, L"DelayedStart", nullptr},
        {L"DEPENDONSERVICE=NoSuchService;RpcSs|", 2, L"DependOnService", nullptr},
        {L"DEPENDONSERVICE=;|", 0, L"DependOnService", L";"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.given));
        ::DeleteFileW(ini.c_str());
        QuietOutlets outlets;
        EXPECT_EQ(RunSettingsSwitch({L"/settings", c.given}, ini, outlets), c.code);
        // A message appears exactly when the code is not 0, so a success stays silent.
        EXPECT_EQ(outlets.errors.empty(), c.code == 0);
        EXPECT_EQ(plat::IniFile(ini).ReadString(L"Service", c.key, L"<none>"),
                  c.stored ? c.stored : L"<none>");
    }
}

}  // namespace

TEST(FolderInstances, TheDefaultAndTheNamedOnesOfThisFolderWithTheirStates) {
    testing_support::TempDir folder(L"instances folder");
    testing_support::TempDir other(L"other folder");
    const std::wstring exe = folder / L"Service.exe";
    // A default service registered on the machine would change the state expected below, so it is
    // removed first.
    testing_support::ScopedService::Remove(kServiceBaseName);
    // Registered without "/instance", yet expected in the result: the service name gives the
    // instance, and the path gives the folder.
    testing_support::ScopedService trade(L"Service1C_Trade", L"\"" + exe + L"\"");
    // The lower-case prefix still counts as ours, while the instance keeps its own spelling,
    // "Stock".
    testing_support::ScopedService stock(L"service1c_Stock", L"\"" + exe + L"\" /instance Stock");
    // A valid name of ours, but its program lies in another folder, so it must be left out.
    testing_support::ScopedService elsewhere(L"Service1C_Other",
                                             L"\"" + (other / L"Service.exe") + L"\"");
    ASSERT_TRUE(trade.Created() && stock.Created() && elsewhere.Created());
    const std::vector<FolderInstance> found = FolderInstances(exe);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_TRUE(found[0].Identity.IsDefault()) << "the default first, installed or not";
    // 0 is none of the system's service states (SERVICE_STOPPED is 1), so it can stand for "not
    // installed".
    EXPECT_EQ(found[0].State, 0u);
    std::vector<std::wstring> named;
    for (size_t i = 1; i < found.size(); ++i) {
        named.push_back(found[i].Identity.Instance());
        EXPECT_EQ(found[i].State, static_cast<DWORD>(SERVICE_STOPPED));
    }
    // The order of the named instances is not promised, only that the default comes first, so they
    // are sorted before comparing.
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::wstring>{L"Stock", L"Trade"}));
}
