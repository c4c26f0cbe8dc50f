// Several instances of Service.exe from one folder under the system's service
// control manager: each its own registration, settings, client with its own
// command line, log and logon; stopping or killing one leaves the others'
// clients running; every refusal changes nothing. The refusals run on a
// window station no one sees, so their messages come on standard error.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/StandIn.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "service/LogUnit.h"
#include "shared/LogonStore.h"
#include "shared/ServiceIdentity.h"
#include "shared/ServiceSettings.h"
#include "support/TestSupport.h"

namespace ts = testing_support;

namespace {

const std::wstring kServicesKey = L"SYSTEM\\CurrentControlSet\\Services\\";
const std::wstring kEventKey = kServicesKey + L"EventLog\\Application\\";

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::wstring BuiltServiceExe() { return plat::ExeFolder() + L"..\\service\\Service.exe"; }

// --- processes ---

struct Outcome {
    DWORD code = STILL_ACTIVE;
    std::wstring errors;  // its standard error, when it was captured
};

// Runs a command and waits for it. With `hidden`, on a window station no one
// sees (as msiexec's custom actions and a script as SYSTEM do), standard
// error into a file; `input`, when given, is its standard input.
Outcome RunCommand(const std::wstring& commandLine, HDESK hidden, const std::wstring& desktopName,
                   const char* input = nullptr) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    ts::TempDir dir(L"run");
    const std::wstring errorsPath = dir / L"stderr.txt";
    plat::UniqueFile errors(::CreateFileW(errorsPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                          CREATE_ALWAYS, 0, nullptr));
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &inherit, 0)) throw plat::Error::FromLastError(L"CreatePipe");
    plat::UniqueHandle readEnd(read), writeEnd(write);
    ::SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);

    ts::ChildStart how;
    how.standardHandles = true;
    how.input = read;
    how.output = errors.get();
    how.error = errors.get();
    if (hidden) how.desktop = desktopName;
    const ts::Child child = ts::StartChild(commandLine, how);
    readEnd.reset();
    if (input) {
        DWORD written = 0;
        ::WriteFile(write, input, static_cast<DWORD>(std::strlen(input)), &written, nullptr);
    }
    writeEnd.reset();
    Outcome run;
    run.code = ts::WaitExit(child, 60000);
    if (run.code == STILL_ACTIVE) return run;  // the child is ended with it
    errors.reset();
    run.errors = ts::Printed(ts::ReadBytes(errorsPath));
    return run;
}

// --- the service control manager ---

plat::UniqueServiceHandle Open(const std::wstring& name, DWORD access) {
    plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    return plat::UniqueServiceHandle(::OpenServiceW(scm.get(), name.c_str(), access));
}

SERVICE_STATUS_PROCESS Query(const std::wstring& name) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (plat::UniqueServiceHandle s = Open(name, SERVICE_QUERY_STATUS))
        ::QueryServiceStatusEx(s.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                               sizeof status, &needed);
    return status;
}

bool WaitState(const std::wstring& name, DWORD state, DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 50) {
        if (Query(name).dwCurrentState == state) return true;
        ::Sleep(50);
    }
    return false;
}

bool Registered(const std::wstring& name) { return static_cast<bool>(Open(name, SERVICE_QUERY_STATUS)); }

bool Start(const std::wstring& name) {
    plat::UniqueServiceHandle s = Open(name, SERVICE_START);
    return s && ::StartServiceW(s.get(), 0, nullptr);
}

bool Stop(const std::wstring& name) {
    plat::UniqueServiceHandle s = Open(name, SERVICE_STOP);
    SERVICE_STATUS status{};
    return s && ::ControlService(s.get(), SERVICE_CONTROL_STOP, &status);
}

// Stopped (or its process ended when it does not stop) and removed.
void Remove(const std::wstring& name) {
    if (!Registered(name)) return;
    if (Query(name).dwCurrentState != SERVICE_STOPPED) {
        Stop(name);
        if (!WaitState(name, SERVICE_STOPPED, 30000)) {
            plat::UniqueHandle p(::OpenProcess(PROCESS_TERMINATE, FALSE, Query(name).dwProcessId));
            if (p) ::TerminateProcess(p.get(), 1);
        }
    }
    if (plat::UniqueServiceHandle s = Open(name, DELETE)) ::DeleteService(s.get());
}

// --- the registry ---

std::wstring RegText(const std::wstring& path, const wchar_t* name) {
    DWORD size = 0;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name,
                       RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_RT_REG_MULTI_SZ | RRF_NOEXPAND,
                       nullptr, nullptr, &size) != ERROR_SUCCESS)
        return L"<none>";
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    ::RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name,
                   RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_RT_REG_MULTI_SZ | RRF_NOEXPAND, nullptr,
                   text.data(), &size);
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;  // a list's names stay apart by their nulls
}

DWORD RegNumber(const std::wstring& path, const wchar_t* name) {
    DWORD value = 0xFFFFFFFF, size = sizeof value;
    ::RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
}

bool KeyExists(const std::wstring& path) {
    plat::UniqueRegKey key;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// --- the logs (the services run as the same user here: their temp folder is ours) ---

std::wstring DayLog(const ServiceIdentity& identity) {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    const std::wstring root = LogWriter::LogFolder();  // the test's own instance: the default
    return root.substr(0, root.size() - ServiceIdentity().LogFolderName().size()) +
           identity.LogFolderName() + LogWriter::FileNameFor(now);
}

std::wstring LogText(const ServiceIdentity& identity) {
    return plat::FileExists(DayLog(identity)) ? ts::ReadUtf16(DayLog(identity)) : L"";
}

// --- the fixture: one program folder, any number of instances ---

// One instance: its settings beside the shared Service.exe, its own
// stand-in client and infobase folder.
struct Instance {
    Instance(const std::wstring& folder, const std::wstring& name) : identity(name) {
        ServiceSettings settings;
        settings.BinPath = client.Exe();
        settings.BasePath = base.Path().substr(0, base.Path().size() - 1);
        settings.WMClose = true;
        SaveSettings(settings, Ini(folder));
    }
    std::wstring Ini(const std::wstring& folder) const { return folder + identity.SettingsFileName(); }
    std::wstring Name() const { return identity.ServiceName(); }
    // The client's process still runs.
    bool ClientRuns() const {
        plat::UniqueHandle p(::OpenProcess(SYNCHRONIZE, FALSE, client.LastPid()));
        return p && ::WaitForSingleObject(p.get(), 0) == WAIT_TIMEOUT;
    }

    ServiceIdentity identity;
    ts::StandInFolder client;
    ts::TempDir base{L"base"};
};

class Instances : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::wstring name = L"s1c-instances-" + std::to_wstring(::GetCurrentProcessId());
        station_ = ::CreateWindowStationW(name.c_str(), 0, WINSTA_ALL_ACCESS, nullptr);
        ASSERT_NE(station_, nullptr) << "cannot make a window station: " << ::GetLastError();
        const HWINSTA own = ::GetProcessWindowStation();
        ASSERT_TRUE(::SetProcessWindowStation(station_));
        desk_ = ::CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
        ::SetProcessWindowStation(own);
        ASSERT_NE(desk_, nullptr) << "cannot make its desktop: " << ::GetLastError();
        desktopName_ = name + L"\\Default";
    }
    static void TearDownTestSuite() {
        if (desk_) ::CloseDesktop(desk_);
        if (station_) ::CloseWindowStation(station_);
    }

    void SetUp() override {
        ASSERT_TRUE(::CopyFileW(BuiltServiceExe().c_str(), exe.c_str(), FALSE)) << ::GetLastError();
    }
    void TearDown() override {
        for (const auto& i : instances) Remove(i->Name());
        for (const std::wstring& name : alsoRemove) Remove(name);
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, ServiceIdentity().LogonKeyPath().c_str());
    }

    Instance& Add(const std::wstring& name) {
        instances.push_back(std::make_unique<Instance>(folder.Path(), name));
        ts::RemoveTree(plat::FolderOf(DayLog(instances.back()->identity)));
        return *instances.back();
    }

    // Service.exe with the switches, where someone could answer a box.
    DWORD Service(const std::wstring& switches, const char* input = nullptr) {
        return RunCommand(L"\"" + exe + L"\" " + switches, nullptr, L"", input).code;
    }
    // The same where no one can: its messages on standard error.
    Outcome Unattended(const std::wstring& switches, const char* input = nullptr) {
        return RunCommand(L"\"" + exe + L"\" " + switches, desk_, desktopName_, input);
    }

    void InstallAndStart(Instance& i) {
        ASSERT_EQ(Service(L"/install /silent" + i.identity.CommandLineSwitch()), 0u) << i.Name();
        ASSERT_TRUE(Start(i.Name())) << i.Name() << " " << ::GetLastError();
    }
    void WaitClientHidden(const Instance& i) {
        ASSERT_TRUE(WaitState(i.Name(), SERVICE_RUNNING, 30000)) << plat::ToUtf8(i.Name());
        ASSERT_TRUE(i.client.WaitFor(L"visible main 0", 30000)) << plat::ToUtf8(i.Name());
    }

    ts::TempDir folder{L"svc dir"};  // a blank in the program folder's path
    std::wstring exe = folder / L"Service.exe";
    std::vector<std::unique_ptr<Instance>> instances;
    std::vector<std::wstring> alsoRemove;

    static HWINSTA station_;
    static HDESK desk_;
    static std::wstring desktopName_;
};

HWINSTA Instances::station_ = nullptr;
HDESK Instances::desk_ = nullptr;
std::wstring Instances::desktopName_;

}  // namespace

TEST_F(Instances, TheDefaultAndANamedOneRunSideBySideEachWithItsOwnClientLogAndLogon) {
    Instance& main = Add(L"");
    Instance& trade = Add(L"Trade");
    ::WritePrivateProfileStringW(L"Service", L"ClientArguments", L"/UC4242 /C\"обмен с сайтом\"",
                                 trade.Ini(folder.Path()).c_str());
    ASSERT_EQ(Service(L"/logon MainUser", "main secret\r\n"), 0u);
    ASSERT_EQ(Service(L"/install /silent /instance Trade"), 0u);
    ASSERT_EQ(Service(L"/logon TradeUser /instance Trade", "trade secret\r\n"), 0u);
    InstallAndStart(main);
    ASSERT_TRUE(Start(trade.Name()));
    WaitClientHidden(main);
    WaitClientHidden(trade);

    // The registrations: the same program, the same kind of service.
    const std::wstring mainKey = kServicesKey + L"Service1C",
                       tradeKey = kServicesKey + L"Service1C_Trade";
    EXPECT_EQ(RegText(mainKey, L"ImagePath"), L"\"" + exe + L"\"");
    EXPECT_EQ(RegText(tradeKey, L"ImagePath"), L"\"" + exe + L"\" /instance Trade");
    EXPECT_EQ(RegText(mainKey, L"DisplayName"), L"1C Service");
    EXPECT_EQ(RegText(tradeKey, L"DisplayName"), L"1C Service (Trade)");
    for (const wchar_t* value : {L"Description", L"ObjectName"})
        EXPECT_EQ(RegText(tradeKey, value), RegText(mainKey, value)) << plat::ToUtf8(value);
    for (const wchar_t* value : {L"Start", L"Type", L"ErrorControl"})
        EXPECT_EQ(RegNumber(tradeKey, value), RegNumber(mainKey, value)) << plat::ToUtf8(value);
    EXPECT_TRUE(KeyExists(kEventKey + L"Service1C_Trade"));

    // Each client got its own infobase, logon and arguments; the default's
    // line is the one it always was.
    const std::wstring mainLine = main.client.CommandLine(), tradeLine = trade.client.CommandLine();
    EXPECT_NE(mainLine.find(main.base.Path().substr(0, main.base.Path().size() - 1)),
              std::wstring::npos);
    EXPECT_NE(tradeLine.find(trade.base.Path().substr(0, trade.base.Path().size() - 1)),
              std::wstring::npos);
    EXPECT_NE(mainLine.find(L"/N\"MainUser\" /P\"main secret\""), std::wstring::npos)
        << plat::ToUtf8(mainLine);
    EXPECT_NE(tradeLine.find(L"/N\"TradeUser\" /P\"trade secret\""), std::wstring::npos);
    EXPECT_TRUE(EndsWith(mainLine, L"\" /WA- /AU- /DisableStartupMessages")) << plat::ToUtf8(mainLine);
    EXPECT_TRUE(EndsWith(tradeLine, L" /DisableStartupMessages /UC4242 /C\"обмен с сайтом\""))
        << plat::ToUtf8(tradeLine);

    // Stopping one ends its client only.
    ASSERT_TRUE(Stop(trade.Name()));
    ASSERT_TRUE(WaitState(trade.Name(), SERVICE_STOPPED, 30000));
    EXPECT_TRUE(trade.client.Has(L"wm_close"));
    EXPECT_FALSE(trade.ClientRuns());
    EXPECT_TRUE(main.ClientRuns());
    EXPECT_EQ(Query(main.Name()).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

    // Each log is its own: the other's lines never in it, no secret in either.
    const std::wstring mainLog = LogText(main.identity), tradeLog = LogText(trade.identity);
    EXPECT_NE(tradeLog.find(L"Thread Tarminated"), std::wstring::npos)
        << plat::ToUtf8(DayLog(trade.identity));
    EXPECT_EQ(mainLog.find(L"Thread Tarminated"), std::wstring::npos);
    EXPECT_NE(mainLog.find(L"Старт 1c..."), std::wstring::npos);
    for (const std::wstring& log : {mainLog, tradeLog})
        for (const wchar_t* secret : {L"secret", L"4242"})
            EXPECT_EQ(log.find(secret), std::wstring::npos);

    // Killing one service's process takes its client with it, and only its.
    const DWORD firstClient = trade.client.LastPid();
    ASSERT_TRUE(Start(trade.Name()));
    ASSERT_TRUE(WaitState(trade.Name(), SERVICE_RUNNING, 30000));
    for (int i = 0; i < 300 && !(trade.client.LastPid() != firstClient && trade.ClientRuns()); ++i)
        ::Sleep(100);
    ASSERT_TRUE(trade.ClientRuns()) << "a second client";
    {
        plat::UniqueHandle service(
            ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, Query(main.Name()).dwProcessId));
        ASSERT_TRUE(service);
        ASSERT_TRUE(::TerminateProcess(service.get(), 1));
        ::WaitForSingleObject(service.get(), 10000);
    }
    for (int i = 0; i < 100 && main.ClientRuns(); ++i) ::Sleep(100);
    EXPECT_FALSE(main.ClientRuns());
    EXPECT_TRUE(trade.ClientRuns());
    EXPECT_EQ(Query(trade.Name()).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    // Started again (Windows' failure actions; Wine never sees the process go
    // and keeps reporting it running, but starts it again), so that an
    // orderly stop ends it.
    bool restarted = false;
    for (int i = 0; i < 50 && !restarted; ++i) {
        restarted = Start(main.Name());
        if (!restarted) ::Sleep(200);
    }
    EXPECT_TRUE(restarted) << ::GetLastError();

    // Removing one leaves the other and the program's own event source.
    Remove(trade.Name());
    ASSERT_EQ(Service(L"/install /silent /instance Trade"), 0u);
    ASSERT_EQ(Service(L"/uninstall /silent /instance Trade"), 0u);
    EXPECT_FALSE(Registered(trade.Name()));
    EXPECT_TRUE(Registered(main.Name()));
    EXPECT_FALSE(KeyExists(kEventKey + L"Service1C_Trade"));
    EXPECT_TRUE(KeyExists(kEventKey + L"Service.exe"));
    EXPECT_EQ(LoadLogon(ServiceIdentity(L"Trade").LogonKeyPath()).User, L"TradeUser")
        << "the logon stays";
}

TEST_F(Instances, TenSideBySideEachWithItsOwnCommandLineAndOneStoppedAlone) {
    constexpr int kCount = 10;
    for (int n = 0; n < kCount; ++n) {
        Instance& i = Add(L"Base" + std::to_wstring(n));
        ::WritePrivateProfileStringW(L"Service", L"ClientArguments",
                                     (L"/C\"run " + std::to_wstring(n) + L"\"").c_str(),
                                     i.Ini(folder.Path()).c_str());
        InstallAndStart(i);
    }
    for (const auto& i : instances) WaitClientHidden(*i);
    for (int n = 0; n < kCount; ++n) {
        const std::wstring line = instances[n]->client.CommandLine();
        EXPECT_TRUE(EndsWith(line, L"/DisableStartupMessages /C\"run " + std::to_wstring(n) + L"\""))
            << plat::ToUtf8(line);
        EXPECT_NE(line.find(instances[n]->base.Path().substr(0, instances[n]->base.Path().size() - 1)),
                  std::wstring::npos);
    }
    Instance& third = *instances[3];
    ASSERT_TRUE(Stop(third.Name()));
    ASSERT_TRUE(WaitState(third.Name(), SERVICE_STOPPED, 30000));
    EXPECT_FALSE(third.ClientRuns());
    for (const auto& i : instances) {
        if (i.get() != &third) {
            EXPECT_TRUE(i->ClientRuns()) << plat::ToUtf8(i->Name());
        }
    }
    for (const auto& i : instances)
        EXPECT_NE(LogText(i->identity).find(L"Старт 1c..."), std::wstring::npos)
            << plat::ToUtf8(i->Name());

    // One call for all of them: a line each, by name, the exit code the worst.
    const Outcome all = RunCommand(L"\"" + exe + L"\" /status /all", nullptr, L"");
    EXPECT_EQ(all.code, 1u) << "one is stopped";
    std::wstring lines = all.errors;
    for (const auto& i : instances) {
        const std::wstring head = i->Name() + (i.get() == &third ? L": остановлена\r\n"
                                                                 : L": работает, 1с: процесс ");
        EXPECT_EQ(lines.rfind(head, 0), 0u) << plat::ToUtf8(all.errors);
        const size_t next = lines.find(L"\r\n");
        lines = next == std::wstring::npos ? L"" : lines.substr(next + 2);
    }
    EXPECT_EQ(lines, L"") << "nothing of another program's";

    // What removing the package does: every one of this folder's services
    // stopped and gone, no client left, a service of another program kept.
    ASSERT_EQ(Service(L"/uninstall /silent /all"), 0u);
    for (const auto& i : instances) {
        EXPECT_FALSE(Registered(i->Name())) << plat::ToUtf8(i->Name());
        EXPECT_FALSE(i->ClientRuns()) << plat::ToUtf8(i->Name());
        EXPECT_FALSE(KeyExists(kEventKey + i->Name()));
    }
    EXPECT_FALSE(KeyExists(kEventKey + L"Service.exe"));
}

// Each refusal: the reason on standard error, a non-zero exit code, nothing
// registered, written or stored.
TEST_F(Instances, EveryRefusalSaysWhyAndChangesNothing) {
    Instance& dup = Add(L"Dup");
    ASSERT_EQ(Service(L"/install /silent /instance Dup"), 0u);
    const std::wstring dupImage = RegText(kServicesKey + dup.Name(), L"ImagePath");
    const std::wstring dupIni = ts::ReadUtf16(dup.Ini(folder.Path()));
    Instance& dep = Add(L"Dep");
    ::WritePrivateProfileStringW(L"Service", L"DependOnService", L"Service1C_Dup;NoSuchService",
                                 dep.Ini(folder.Path()).c_str());
    const std::wstring depIni = ts::ReadUtf16(dep.Ini(folder.Path()));
    Instance& self = Add(L"Self");
    ::WritePrivateProfileStringW(L"Service", L"DependOnService", L"RpcSs;Service1C_Self",
                                 self.Ini(folder.Path()).c_str());

    struct Case {
        const char* what;
        std::wstring switches;
        const char* input;
        DWORD code;
        std::wstring says;
        std::function<bool()> unchanged;
    };
    const std::wstring fs = folder.Path();
    auto noFile = [fs](const wchar_t* name) {
        return [fs, name] { return !plat::FileExists(fs + name); };
    };
    const Case cases[] = {
        {"a wrong name", L"/install /silent /instance Trade.1", nullptr, 2,
         L"\"Trade.1\" допускает только", [] { return !Registered(L"Service1C_Trade.1"); }},
        {"no name", L"/install /silent /instance", nullptr, 2, L"не указано имя экземпляра",
         [] { return !Registered(L"Service1C"); }},
        {"a name too long", L"/install /silent /instance " + std::wstring(33, L'x'), nullptr, 2,
         L"длиннее 32 символов", [] { return !Registered(L"Service1C_" + std::wstring(33, L'x')); }},
        {"the switch twice", L"/install /silent /instance A /instance B", nullptr, 2, L"указан дважды",
         [] { return !Registered(L"Service1C_A") && !Registered(L"Service1C_B"); }},
        {"every service and an instance: which one, no one can tell",
         L"/uninstall /silent /all /instance Dup", nullptr, 2, L"Ключи /all и /instance не сочетаются",
         [&] { return Registered(dup.Name()); }},
        {"a status with an install", L"/status /install /instance Fresh", nullptr, 2,
         L"Ключи /status и /install не сочетаются", [] { return !Registered(L"Service1C_Fresh"); }},
        {"a device's name", L"/install /silent /instance COM1", nullptr, 2,
         L"\"COM1\" - имя устройства Windows", [] { return !Registered(L"Service1C_COM1"); }},
        {"uninstalling one that does not exist", L"/uninstall /silent /instance Nope", nullptr, 1,
         plat::SystemErrorText(ERROR_SERVICE_DOES_NOT_EXIST),
         [] { return !Registered(L"Service1C_Nope"); }},
        {"a logon for one that does not exist", L"/logon Admin /instance Nope", "secret\r\n", 2,
         L"Экземпляр \"Nope\" не установлен", [] { return !KeyExists(L"SOFTWARE\\Service1C\\Nope"); }},
        {"a second install of the same", L"/install /silent /instance Dup", nullptr, 1,
         plat::SystemErrorText(ERROR_SERVICE_EXISTS),
         [&] { return RegText(kServicesKey + dup.Name(), L"ImagePath") == dupImage; }},
        {"a dependency that does not exist, at install", L"/install /silent /instance Dep", nullptr, 1,
         L"Служба \"NoSuchService\"", [&] { return !Registered(dep.Name()); }},
        {"a dependency on itself, at install", L"/install /silent /instance Self", nullptr, 2,
         L"\"Service1C_Self\" не может запускаться после самой себя",
         [&] { return !Registered(self.Name()); }},
        {"a circle, in the settings", L"/settings /instance Dup DEPENDONSERVICE=Service1C_Dep", nullptr,
         2, L"замкнула бы круг: Service1C_Dup -> Service1C_Dep -> Service1C_Dup",
         [&] { return ts::ReadUtf16(dup.Ini(folder.Path())) == dupIni; }},
        {"a dependency that does not exist, in the settings",
         L"/settings /instance Dep \"DEPENDONSERVICE=Service1C_Dup;NoSuchService|\"", nullptr, 2,
         L"служба \"NoSuchService\" не найдена",
         [&] { return ts::ReadUtf16(dep.Ini(folder.Path())) == depIni; }},
        {"client arguments with an open quote",
         L"/settings /instance Set \"CLIENTARGUMENTS=/C\\\"open|\"", nullptr, 2, L"незакрытую кавычку",
         noFile(L"Service.Set.ini")},
        {"settings for a wrong name", L"/settings /instance a$b BINPATH=x", nullptr, 2, L"\"a$b\"",
         noFile(L"Service.a$b.ini")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = Unattended(c.switches, c.input);
        EXPECT_EQ(run.code, c.code);
        EXPECT_NE(run.errors.find(c.says), std::wstring::npos) << plat::ToUtf8(run.errors);
        EXPECT_TRUE(c.unchanged());
    }
    alsoRemove = {L"Service1C_Trade.1", L"Service1C_A", L"Service1C_B"};
}

// The start after the 1C server: the dependencies go into the registration
// at installation, and "/settings" changes them on the installed service and
// writes them for a later installation. (Wine keeps the list but starts no
// dependency first, and refuses the delayed start's level: the instance
// tests see that one passed through the installation's config seam.)
TEST_F(Instances, DependenciesAreRegisteredAndChangedBySettings) {
    Instance& server = Add(L"Server");  // stands in for the 1C server agent
    Instance& exchange = Add(L"Exchange");
    ::WritePrivateProfileStringW(L"Service", L"DependOnService", L"Service1C_Server",
                                 exchange.Ini(folder.Path()).c_str());
    ASSERT_EQ(Service(L"/install /silent /instance Server"), 0u);
    ASSERT_EQ(Service(L"/install /silent /instance Exchange"), 0u);
    const std::wstring key = kServicesKey + exchange.Name();
    EXPECT_EQ(RegText(key, L"DependOnService"), L"Service1C_Server");
    EXPECT_EQ(RegText(kServicesKey + server.Name(), L"DependOnService"), L"<none>") << "none: as ever";

    const Outcome cleared = Unattended(L"/settings /instance Exchange \"DEPENDONSERVICE=;|\"");
    ASSERT_EQ(cleared.code, 0u) << plat::ToUtf8(cleared.errors);
    EXPECT_EQ(plat::IniFile(exchange.Ini(folder.Path())).ReadString(L"Service", L"DependOnService", L""),
              L";");
    const std::wstring none = RegText(key, L"DependOnService");  // Wine removes the value
    EXPECT_TRUE(none == L"" || none == L"<none>") << plat::ToUtf8(none);

    const Outcome set = Unattended(
        L"/settings /instance Exchange \"DEPENDONSERVICE=Service1C_Server; Service1C_Missing|\"");
    EXPECT_EQ(set.code, 2u) << "a name that is no service";
    EXPECT_TRUE(none == RegText(key, L"DependOnService"));
    ASSERT_EQ(Unattended(L"/settings /instance Exchange DEPENDONSERVICE=Service1C_Server").code, 0u);
    EXPECT_EQ(RegText(key, L"DependOnService"), L"Service1C_Server");

    // A service not installed only gets the file written.
    const Outcome later = Unattended(L"/settings /instance Later DEPENDONSERVICE=Service1C_Server");
    EXPECT_EQ(later.code, 0u) << plat::ToUtf8(later.errors);
    EXPECT_EQ(
        plat::IniFile(folder / L"Service.Later.ini").ReadString(L"Service", L"DependOnService", L""),
        L"Service1C_Server");
    EXPECT_FALSE(Registered(L"Service1C_Later"));
}
