// The installer package, installed, upgraded and removed by this prefix's
// own msiexec the way a deployment script does it: quiet, with properties.
// Two packages are built for the test from the same files: this version and
// the next patch version.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they build on.
#include <msi.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ScopedService.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "shared/ServiceIdentity.h"
#include "shared/LogonStore.h"
#include "shared/ServiceOptions.h"
#include "shared/ServiceSettings.h"
#include "support/TestSupport.h"

namespace {

using testing_support::BuildPath;
using testing_support::ReadBytes;

const wchar_t kServiceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\Service1C";
const wchar_t kEventSources[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

std::wstring KnownFolder(int csidl) {
    wchar_t path[MAX_PATH] = L"";
    ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return std::wstring(path) + L"\\";
}

std::wstring InstallFolder() { return KnownFolder(CSIDL_PROGRAM_FILES) + L"Service1C\\"; }

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The products of this package installed here, by name: Wine's removal of an
// older version in an upgrade deletes the whole upgrade code's key, the newer
// version's entry with it (Windows deletes only the older one's), so the
// related products of the upgrade code miss a version that an upgrade put in.
std::vector<std::wstring> InstalledProducts() {
    std::vector<std::wstring> products;
    wchar_t code[39];
    for (DWORD i = 0; ::MsiEnumProductsW(i, code) == ERROR_SUCCESS; ++i) {
        wchar_t name[256];
        DWORD size = 256;
        if (::MsiGetProductInfoW(code, INSTALLPROPERTY_INSTALLEDPRODUCTNAME, name, &size) ==
                ERROR_SUCCESS &&
            std::wstring(name).rfind(L"Service1C ", 0) == 0)
            products.push_back(code);
    }
    return products;
}

std::wstring ProductVersion(const std::wstring& product) {
    wchar_t value[64];
    DWORD size = 64;
    if (::MsiGetProductInfoW(product.c_str(), INSTALLPROPERTY_VERSIONSTRING, value, &size) !=
        ERROR_SUCCESS)
        return L"";
    return value;
}

std::wstring lastLog;

// Runs msiexec with `arguments` and a verbose log (its path in lastLog); its
// exit code, or -1 when it did not end within two minutes.
int Msiexec(const std::wstring& arguments) {
    static int run = 0;
    wchar_t system[MAX_PATH];
    ::GetSystemDirectoryW(system, MAX_PATH);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::wstring log = KnownFolder(CSIDL_COMMON_APPDATA) + L"s1c-msi-" +
                             plat::FromUtf8(test ? test->name() : "setup") + L"-" +
                             std::to_wstring(++run) + L".log";
    lastLog = log;
    std::wstring cmd = L"\"" + std::wstring(system) + L"\\msiexec.exe\" " + arguments + L" /qn /l*v \"" +
                       log + L"\"";
    DWORD code = 0;
    try {
        code = testing_support::WaitExit(testing_support::StartChild(cmd), 120000);
    } catch (const std::exception&) {
        return -2;
    }
    if (code == STILL_ACTIVE) return -1;  // ended with its Child
    if (code != 0) {
        // What failed, for whoever reads the test's output: the log's lines
        // about failed actions and errors (the log is in the ANSI code page).
        const std::string text = testing_support::ReadBytes(log);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            if (line.find("Return value 3") != std::string::npos ||
                line.find("rror") != std::string::npos)
                std::printf("msiexec: %s\n", line.c_str());
            start = end + 1;
        }
    }
    return static_cast<int>(code);
}

std::wstring Package(const char* path) { return L"\"" + BuildPath(path) + L"\""; }

std::wstring ReadRegString(HKEY key, const std::wstring& path, const wchar_t* name) {
    std::vector<wchar_t> buffer(4096, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (::RegGetValueW(key, path.c_str(), name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                       nullptr, buffer.data(), &size) != ERROR_SUCCESS)
        return L"<missing>";
    return buffer.data();
}

DWORD ReadRegDword(const std::wstring& path, const wchar_t* name) {
    DWORD value = 0xFFFFFFFF, size = sizeof value;
    ::RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
}

bool ServiceRegistered() {
    plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    plat::UniqueServiceHandle service(::OpenServiceW(scm.get(), L"Service1C", SERVICE_QUERY_STATUS));
    return static_cast<bool>(service);
}

DWORD WaitForState(DWORD wanted, DWORD ms, const std::wstring& name = L"Service1C") {
    plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    plat::UniqueServiceHandle service(::OpenServiceW(scm.get(), name.c_str(), SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    for (DWORD waited = 0;; waited += 100) {
        if (!service || !::QueryServiceStatus(service.get(), &status)) return 0;
        if (status.dwCurrentState == wanted || waited >= ms) return status.dwCurrentState;
        ::Sleep(100);
    }
}

void StopService() {
    plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    plat::UniqueServiceHandle service(
        ::OpenServiceW(scm.get(), L"Service1C", SERVICE_STOP | SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    ::ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    WaitForState(SERVICE_STOPPED, 30000);
}

// Every test starts and ends with no product, no service and no settings file.
class Msi : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() {
        for (const std::wstring& product : InstalledProducts()) Msiexec(L"/x " + product);
        for (const wchar_t* name : {L"Service1C", L"Service1C_Trade", L"Service1C_Pay"})
            testing_support::ScopedService::Remove(name);
        testing_support::RemoveTree(InstallFolder());
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, ServiceIdentity().LogonKeyPath().c_str());
    }
};

TEST_F(Msi, InstallRegistersTheServiceAsItsOwnSwitchDoesAndWritesOnlyTheGivenSettings) {
    ASSERT_EQ(Msiexec(L"/i " + Package(MSI_CURRENT) +
                      L" BINPATH=\"C:\\Program Files\\1cv8\\8.3.24.1467\\bin\\1cv8.exe\""
                      L" BASEPATH=\"D:\\Базы\\Торговля\\\" WMCLOSE=1 STOPTIMEOUT=60 RESTARTCLIENT=1"
                      L" START=1"),
              0);
    const std::wstring folder = InstallFolder();
    const std::wstring exe = folder + L"Service.exe";

    // The registration.
    EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, kServiceKey, L"ImagePath"), L"\"" + exe + L"\"");
    EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, kServiceKey, L"DisplayName"), L"1C Service");
    EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, kServiceKey, L"Description"), L"Сервис запуска 1С.");
    EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, kServiceKey, L"ObjectName"), L"LocalSystem");
    EXPECT_EQ(ReadRegDword(kServiceKey, L"Start"), static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(ReadRegDword(kServiceKey, L"Type"), static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    {
        plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        plat::UniqueServiceHandle service(::OpenServiceW(scm.get(), L"Service1C", SERVICE_QUERY_CONFIG));
        ASSERT_TRUE(service);
        SERVICE_PRESHUTDOWN_INFO info{};
        DWORD needed = 0;
        ASSERT_TRUE(::QueryServiceConfig2W(service.get(), SERVICE_CONFIG_PRESHUTDOWN_INFO,
                                           reinterpret_cast<BYTE*>(&info), sizeof info, &needed));
        // The settings are written before the registration, so the
        // preshutdown time follows the given STOPTIMEOUT (plus its margin).
        EXPECT_EQ(info.dwPreshutdownTimeout, (60u + 30u) * 1000u);
    }
    for (const wchar_t* source : {L"Service1C", L"Service.exe"})
        EXPECT_EQ(
            ReadRegString(HKEY_LOCAL_MACHINE, kEventSources + std::wstring(source), L"EventMessageFile"),
            exe)
            << plat::ToUtf8(source);
    EXPECT_EQ(WaitForState(SERVICE_RUNNING, 30000), static_cast<DWORD>(SERVICE_RUNNING))
        << "START=1 starts the service at the end";

    // The settings file: the given keys, nothing else, in UTF-16LE; the
    // install's backup of it gone with the install.
    const std::wstring ini = folder + L"Service.ini";
    ASSERT_TRUE(Exists(ini));
    for (const wchar_t* name : {L"Service.ini.install-backup", L"Service.ini.install-none"})
        EXPECT_FALSE(Exists(folder + name)) << plat::ToUtf8(name);
    EXPECT_EQ(ReadBytes(ini).substr(0, 2), std::string("\xFF\xFE"));
    const plat::IniFile settings(ini);
    struct Key {
        const wchar_t *section, *key, *value;
    };
    const Key keys[] = {
        {L"Paths", L"BinPath", L"C:\\Program Files\\1cv8\\8.3.24.1467\\bin\\1cv8.exe"},
        {L"Paths", L"BasePath", L"D:\\Базы\\Торговля\\"},
        {L"Info", L"wm_close", L"1"},
        {L"Service", L"StopTimeout", L"60"},
        {L"Service", L"RestartClient", L"1"},
        {L"Info", L"SQL", L"<missing>"},
        {L"SQL", L"SQLServ", L"<missing>"},
        {L"SQL", L"DBServ", L"<missing>"},
    };
    for (const Key& k : keys)
        EXPECT_EQ(settings.ReadString(k.section, k.key, L"<missing>"), k.value) << plat::ToUtf8(k.key);

    // The files, the guide as a page and in a form Notepad reads, and the shortcuts.
    for (const wchar_t* name : {L"Configurator.exe", L"guide.md", L"LICENSE.txt"})
        EXPECT_TRUE(Exists(folder + name)) << plat::ToUtf8(name);
    const std::string page = ReadBytes(folder + L"guide.html");
    EXPECT_NE(page.find("<meta charset=\"utf-8\""), std::string::npos);
    EXPECT_NE(page.find("href=\"#"), std::string::npos) << "the table of contents";
    const std::string guide = ReadBytes(folder + L"guide.txt");
    EXPECT_EQ(guide.substr(0, 3), std::string("\xEF\xBB\xBF"));
    EXPECT_NE(guide.find("\r\n"), std::string::npos);
    EXPECT_EQ(guide.find("\r\r"), std::string::npos);
    EXPECT_EQ(guide.find("](#"), std::string::npos) << "a link to a section left as Markdown";
    EXPECT_EQ(guide.find("**"), std::string::npos) << "a bold mark left as Markdown";
    // The sample reads as the file infobase it describes, with the defaults of [Service].
    const std::wstring sample = folder + L"Service.sample.ini";
    EXPECT_EQ(ReadBytes(sample).substr(0, 2), std::string("\xFF\xFE"));
    const ServiceSettings example = LoadSettings(sample);
    EXPECT_EQ(example.BasePath, L"D:\\Bases\\Trade");
    EXPECT_EQ(example.BinPath, L"C:\\Program Files\\1cv8\\8.3.24.1467\\bin\\1cv8.exe");
    EXPECT_FALSE(example.SQL);
    EXPECT_FALSE(example.WMClose);
    EXPECT_TRUE(example.SQLServ.empty() && example.DBServ.empty());
    EXPECT_EQ(LoadServiceOptions(sample).StopTimeoutSec, kDefaultStopTimeoutSec);
    EXPECT_FALSE(LoadServiceOptions(sample).RestartClient);
    // Windows puts a per-machine shortcut under the common Start menu; Wine's
    // msiexec puts it under the user's.
    auto shortcutExists = [](const wchar_t* name) {
        return Exists(KnownFolder(CSIDL_COMMON_PROGRAMS) + L"Service1C\\" + name) ||
               Exists(KnownFolder(CSIDL_PROGRAMS) + L"Service1C\\" + name);
    };
    const wchar_t* const shortcuts[] = {L"Настройка Service1C.lnk", L"Руководство Service1C.lnk"};
    for (const wchar_t* name : shortcuts) EXPECT_TRUE(shortcutExists(name)) << plat::ToUtf8(name);

    // Uninstall: the service gone, Service.ini and its folder kept. Wine's
    // StopServices sends the stop without waiting for it (Windows waits up
    // to 30 s), and a running Service.exe cannot be removed: the test stops
    // the service first; the next test uninstalls a running one.
    StopService();
    const std::string iniBefore = ReadBytes(ini);
    ASSERT_EQ(Msiexec(L"/x " + Package(MSI_CURRENT)), 0);
    EXPECT_FALSE(ServiceRegistered());
    EXPECT_FALSE(Exists(exe));
    EXPECT_FALSE(Exists(folder + L"Configurator.exe"));
    EXPECT_EQ(ReadBytes(ini), iniBefore);
    for (const wchar_t* name : shortcuts) EXPECT_FALSE(shortcutExists(name)) << plat::ToUtf8(name);
    for (const wchar_t* source : {L"Service1C", L"Service.exe"})
        EXPECT_EQ(
            ReadRegString(HKEY_LOCAL_MACHINE, kEventSources + std::wstring(source), L"EventMessageFile"),
            L"<missing>")
            << plat::ToUtf8(source);
    EXPECT_TRUE(InstalledProducts().empty());
}

TEST_F(Msi, UninstallStopsARunningServiceAndRemovesIt) {
    ASSERT_EQ(Msiexec(L"/i " + Package(MSI_CURRENT) + L" BASEPATH=D:\\Base START=1"), 0);
    ASSERT_EQ(WaitForState(SERVICE_RUNNING, 30000), static_cast<DWORD>(SERVICE_RUNNING));
    ASSERT_EQ(Msiexec(L"/x " + Package(MSI_CURRENT)), 0);
    // Stopped, then deleted (a running service that is deleted goes once it stops).
    for (int i = 0; i < 300 && ServiceRegistered(); ++i) ::Sleep(100);
    EXPECT_FALSE(ServiceRegistered());
    EXPECT_TRUE(InstalledProducts().empty());
    EXPECT_TRUE(Exists(InstallFolder() + L"Service.ini"));
}

TEST_F(Msi, UpgradeReplacesTheProductAndKeepsServiceIniAndTheLogon) {
    ASSERT_EQ(Msiexec(L"/i " + Package(MSI_CURRENT) + L" BASEPATH=D:\\Old"), 0);
    const std::wstring ini = InstallFolder() + L"Service.ini";
    // What the settings window and an administrator add after the install.
    const plat::IniFile settings(ini);
    settings.WriteString(L"Paths", L"BinPath", L"C:\\1cv8\\bin\\1cv8.exe");
    settings.WriteString(L"Info", L"SQL", L"0");
    SaveLogon({L"Робот", L"секрет"});
    const std::string iniBefore = ReadBytes(ini);

    ASSERT_EQ(Msiexec(L"/i " + Package(MSI_NEXT)), 0);
    const std::vector<std::wstring> products = InstalledProducts();
    ASSERT_EQ(products.size(), 1u) << "the older version is removed by the upgrade";
    EXPECT_EQ(ProductVersion(products[0]), NEXT_VERSION);
    EXPECT_TRUE(ServiceRegistered());
    EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, kServiceKey, L"ImagePath"),
              L"\"" + InstallFolder() + L"Service.exe\"");
    EXPECT_EQ(ReadBytes(ini), iniBefore);
    InfobaseLogon logon = LoadLogon();
    EXPECT_EQ(logon.User, L"Робот");
    EXPECT_EQ(logon.Password, L"секрет");

    // Back to the older version: refused, the newer one stays.
    EXPECT_NE(Msiexec(L"/i " + Package(MSI_CURRENT)), 0);
    ASSERT_EQ(InstalledProducts().size(), 1u);
    EXPECT_EQ(ProductVersion(InstalledProducts()[0]), NEXT_VERSION);
    EXPECT_TRUE(ServiceRegistered());

    // Uninstall keeps the settings and the logon as well.
    ASSERT_EQ(Msiexec(L"/x " + Package(MSI_NEXT)), 0);
    EXPECT_FALSE(ServiceRegistered());
    EXPECT_EQ(ReadBytes(ini), iniBefore);
    EXPECT_EQ(LoadLogon().User, L"Робот");
}

TEST_F(Msi, AServiceRegisteredByAnotherCopyStopsTheInstallUntouched) {
    // As "Service.exe /install" from an unzipped folder leaves it.
    const std::wstring other = L"\"C:\\Service1C\\Service.exe\"";
    testing_support::ScopedService zip(L"Service1C", other);
    ASSERT_TRUE(zip.Created());
    EXPECT_NE(Msiexec(L"/i " + Package(MSI_CURRENT) + L" BASEPATH=D:\\Base START=1"), 0);
    EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, kServiceKey, L"ImagePath"), other);
    EXPECT_TRUE(InstalledProducts().empty());
    EXPECT_FALSE(Exists(InstallFolder() + L"Service.exe"));
    EXPECT_FALSE(Exists(InstallFolder() + L"Service.ini"));
}

TEST_F(Msi, AWrongPropertyFailsTheInstallBeforeAnythingIsRegistered) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L" STOPTIMEOUT=soon", L"Service.ini"},
        {L" INSTANCE=Trade.1", L"Service.Trade.1.ini"},
        {L" INSTANCE=TooLongNameForAnInstanceOfService",
         L"Service.TooLongNameForAnInstanceOfService.ini"},
        {L" DELAYEDSTART=yes", L"Service.ini"},
        {L" INSTANCE=nul", L"Service.nul.ini"},           // a device's name: its log folder cannot be
        {L" INSTANCE=Sample", L"Service.Sample.ini"},     // the package's own sample file
        {L" DEPENDONSERVICE=Service1C", L"Service.ini"},  // on itself
        {L" INSTANCE=Trade DEPENDONSERVICE=RpcSs;service1c_trade", L"Service.Trade.ini"},
    };
    for (const auto& [property, ini] : cases) {
        SCOPED_TRACE(plat::ToUtf8(property));
        // Windows answers a failed custom action with 1603, Wine's msiexec with 1627.
        EXPECT_NE(Msiexec(L"/i " + Package(MSI_CURRENT) + L" BASEPATH=D:\\Base" + property), 0);
        EXPECT_FALSE(ServiceRegistered());
        EXPECT_TRUE(InstalledProducts().empty());
        EXPECT_FALSE(Exists(InstallFolder() + ini)) << "no value is written when one is wrong";
    }
}

bool Registered(const std::wstring& name) {
    plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    return static_cast<bool>(
        plat::UniqueServiceHandle(::OpenServiceW(scm.get(), name.c_str(), SERVICE_QUERY_STATUS)));
}

// The process id of a running service (started first when `start`), 0 when it does not run.
DWORD ProcessOf(const wchar_t* name, bool start) {
    plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    plat::UniqueServiceHandle service(
        ::OpenServiceW(scm.get(), name, SERVICE_START | SERVICE_QUERY_STATUS));
    if (start) ::StartServiceW(service.get(), 0, nullptr);
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    for (int i = 0; i < 300; ++i) {
        if (::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                                   reinterpret_cast<BYTE*>(&status), sizeof status, &needed) &&
            status.dwCurrentState == SERVICE_RUNNING)
            return status.dwProcessId;
        ::Sleep(100);
    }
    return 0;
}

// INSTANCE registers, configures and starts that instance in place of the
// default one; an upgrade restarts the other instances of the folder on the
// new files; removing the package removes every service of its folder, an
// instance a script added beside it too.
TEST_F(Msi, InstanceInPlaceOfTheDefaultAndTheRemovalTakesEveryServiceOfTheFolder) {
    ASSERT_EQ(
        Msiexec(
            L"/i " + Package(MSI_CURRENT) +
            L" INSTANCE=Trade BASEPATH=D:\\Trade CLIENTARGUMENTS=/UC7319 DEPENDONSERVICE=RpcSs START=1"),
        0);
    const std::wstring folder = InstallFolder();
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\Service1C_Trade";
    EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, key, L"ImagePath"),
              L"\"" + folder + L"Service.exe\" /instance Trade");
    EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, key, L"DisplayName"), L"1C Service (Trade)");
    EXPECT_FALSE(ServiceRegistered()) << "the default one is not registered";
    EXPECT_FALSE(Exists(folder + L"Service.ini"));
    const plat::IniFile ini(folder + L"Service.Trade.ini");
    EXPECT_EQ(ini.ReadString(L"Paths", L"BasePath", L""), L"D:\\Trade");
    EXPECT_EQ(ini.ReadString(L"Service", L"ClientArguments", L""), L"/UC7319");
    EXPECT_EQ(ini.ReadString(L"Service", L"DependOnService", L""), L"RpcSs");
    {
        plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        plat::UniqueServiceHandle trade(
            ::OpenServiceW(scm.get(), L"Service1C_Trade", SERVICE_QUERY_STATUS));
        SERVICE_STATUS status{};
        for (int i = 0; i < 300; ++i) {
            if (::QueryServiceStatus(trade.get(), &status) && status.dwCurrentState == SERVICE_RUNNING)
                break;
            ::Sleep(100);
        }
        EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING))
            << "START=1 starts the instance";
    }

    // A second instance from the same folder, by its own switch.
    const testing_support::Child added = testing_support::StartChild(
        L"\"" + folder + L"Service.exe\" /install /silent /instance Pay");
    ASSERT_NE(testing_support::WaitExit(added, 30000), DWORD(STILL_ACTIVE));
    ASSERT_TRUE(Registered(L"Service1C_Pay"));

    // An upgrade stops the other instance of the folder before the files are
    // replaced and starts it again after: its process is a new one.
    const DWORD payBefore = ProcessOf(L"Service1C_Pay", true);
    ASSERT_NE(payBefore, 0u);
    ASSERT_EQ(Msiexec(L"/i " + Package(MSI_NEXT) + L" INSTANCE=Trade"), 0);
    const DWORD payAfter = ProcessOf(L"Service1C_Pay", true);
    EXPECT_NE(payAfter, 0u) << "running again";
    EXPECT_NE(payAfter, payBefore) << "stopped and started";
    EXPECT_TRUE(Registered(L"Service1C_Trade"));

    ASSERT_EQ(Msiexec(L"/x " + Package(MSI_NEXT)), 0);
    for (int i = 0; i < 300 && (Registered(L"Service1C_Trade") || Registered(L"Service1C_Pay")); ++i)
        ::Sleep(100);
    EXPECT_FALSE(Registered(L"Service1C_Trade"));
    EXPECT_FALSE(Registered(L"Service1C_Pay"));
    EXPECT_FALSE(Exists(folder + L"Service.exe"));
    EXPECT_TRUE(Exists(folder + L"Service.Trade.ini")) << "the settings stay, as Service.ini does";
    EXPECT_TRUE(InstalledProducts().empty());
}

// What the installer's log says, in the ANSI code page it is written in.
bool LogSays(const std::wstring& text) {
    const int size = ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, ansi.data(), size, nullptr, nullptr);
    ansi.pop_back();
    return ReadBytes(lastLog).find(ansi) != std::string::npos;
}

struct FailingInstall {
    const char* what;
    const char* package;
    const wchar_t* properties;
    const wchar_t* logSays;  // the reason in the installer's log, or null
    // Wine's rollback removes the files of the components the older version
    // still holds, after the script replaced them, and so the service cannot
    // start again; Windows puts its copies back. Checked where both agree.
    bool filesKept;
    // The instance the package installs (INSTANCE), or none for the default one.
    const wchar_t* instance = nullptr;
    // Whether the settings file is there before the install.
    bool settingsBefore = false;
};

ServiceIdentity IdentityOf(const FailingInstall& c) {
    return ServiceIdentity(c.instance ? c.instance : L"");
}

std::wstring InstanceProperty(const FailingInstall& c) {
    return c.instance ? L" INSTANCE=" + std::wstring(c.instance) : L"";
}

// Windows answers a failed install with 1603, Wine's msiexec with 1627: the
// tests take any failure. What only Windows' msiexec shows: StopServices waits
// up to 30 s for the older version's service to stop before its files are
// replaced, and restarts it in the rollback by itself (StartServiceAgain
// does that here, where Wine's rollback does not); the deferred actions run
// in session 0 as LocalSystem, where Wine runs them in the installing user's
// session.
TEST_F(Msi, AFailedUpgradeLeavesTheOlderVersionAsItWas) {
    const FailingInstall cases[] = {
        {"a wrong property", MSI_NEXT, L" BASEPATH=D:\\New STOPTIMEOUT=abc",
         L"Параметр STOPTIMEOUT не принят", true},
        {"a failure late in the script", MSI_FAILING, L" BASEPATH=D:\\New STOPTIMEOUT=30", nullptr,
         false},
        {"an instance's wrong property", MSI_NEXT, L" BASEPATH=D:\\New STOPTIMEOUT=abc",
         L"Параметр STOPTIMEOUT не принят", true, L"Trade"},
        // The install stops the instance and its rollback starts it again
        // (StartServiceAgain, by the instance's name); under Wine the rollback
        // has removed its files by then, as for the default service above, so
        // only Windows shows it running again.
        {"an instance's failure late in the script", MSI_FAILING, L" BASEPATH=D:\\New STOPTIMEOUT=30",
         nullptr, false, L"Trade"},
    };
    for (const FailingInstall& c : cases) {
        SCOPED_TRACE(c.what);
        Clean();
        const ServiceIdentity identity = IdentityOf(c);
        ASSERT_EQ(
            Msiexec(L"/i " + Package(MSI_CURRENT) + InstanceProperty(c) + L" BASEPATH=D:\\Old START=1"),
            0);
        ASSERT_EQ(WaitForState(SERVICE_RUNNING, 30000, identity.ServiceName()),
                  static_cast<DWORD>(SERVICE_RUNNING));
        const std::wstring folder = InstallFolder();
        const std::wstring settings = folder + identity.SettingsFileName();
        const std::string iniBefore = ReadBytes(settings);
        ASSERT_FALSE(iniBefore.empty())
            << "there: " << Exists(settings) << ", error " << ::GetLastError();

        EXPECT_NE(Msiexec(L"/i " + Package(c.package) + InstanceProperty(c) + c.properties), 0);
        if (c.logSays) {
            EXPECT_TRUE(LogSays(c.logSays)) << plat::ToUtf8(c.logSays);
        }

        const std::vector<std::wstring> products = InstalledProducts();
        ASSERT_EQ(products.size(), 1u);
        EXPECT_EQ(ProductVersion(products[0]), CURRENT_VERSION);
        EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE,
                                L"SYSTEM\\CurrentControlSet\\Services\\" + identity.ServiceName(),
                                L"ImagePath"),
                  L"\"" + folder + L"Service.exe\"" + identity.CommandLineSwitch());
        EXPECT_EQ(ReadBytes(settings), iniBefore);
        EXPECT_FALSE(Exists(settings + L".install-backup"));
        if (c.instance) {
            EXPECT_FALSE(Registered(L"Service1C")) << "the default service is not the package's";
        }
        if (!c.filesKept) continue;
        for (const wchar_t* name : {L"Service.exe", L"Configurator.exe", L"guide.txt"})
            EXPECT_TRUE(Exists(folder + name)) << plat::ToUtf8(name);
        EXPECT_EQ(WaitForState(SERVICE_RUNNING, 30000, identity.ServiceName()),
                  static_cast<DWORD>(SERVICE_RUNNING));
    }
}

TEST_F(Msi, AFailedFirstInstallLeavesNothingBehind) {
    const FailingInstall cases[] = {
        {"a failure late in the script", MSI_FAILING, L" BASEPATH=D:\\New START=1", nullptr, false},
        // Set in the Property table: Wine's msiexec strips quotes from its command line.
        {"a double quote in BINPATH, which would add SQL=1 and SQLSERV=evil", MSI_QUOTED,
         L" BASEPATH=D:\\New", L"Параметр BINPATH не принят", false},
        {"an instance's failure late in the script", MSI_FAILING, L" BASEPATH=D:\\New START=1", nullptr,
         false, L"Trade"},
        // The settings a removed package left behind come back as they were.
        {"an instance's failure late in the script over its own settings", MSI_FAILING,
         L" BASEPATH=D:\\New START=1", nullptr, false, L"Trade", true},
    };
    // Service.Trade.ini as a removed package leaves it, and the default one's beside it.
    const std::string kept = "[Paths]\r\nBasePath=D:\\Old\r\n";
    for (const FailingInstall& c : cases) {
        SCOPED_TRACE(c.what);
        Clean();
        const ServiceIdentity identity = IdentityOf(c);
        const std::wstring settings = InstallFolder() + identity.SettingsFileName();
        if (c.settingsBefore) {
            ASSERT_TRUE(::CreateDirectoryW(InstallFolder().c_str(), nullptr)) << ::GetLastError();
            testing_support::WriteBytes(settings, kept);
            testing_support::WriteBytes(InstallFolder() + L"Service.ini", kept);
        }
        EXPECT_NE(Msiexec(L"/i " + Package(c.package) + InstanceProperty(c) + c.properties), 0);
        if (c.logSays) {
            EXPECT_TRUE(LogSays(c.logSays)) << plat::ToUtf8(c.logSays);
        }
        EXPECT_TRUE(InstalledProducts().empty());
        EXPECT_FALSE(ServiceRegistered());
        EXPECT_FALSE(Registered(identity.ServiceName()));
        EXPECT_FALSE(Exists(InstallFolder() + L"Service.exe"));
        if (c.settingsBefore) {
            EXPECT_EQ(ReadBytes(settings), kept);
            EXPECT_EQ(ReadBytes(InstallFolder() + L"Service.ini"), kept) << "another service's";
        } else {
            EXPECT_FALSE(Exists(settings)) << "the settings went with the install";
        }
        EXPECT_FALSE(Exists(settings + L".install-none"));
        EXPECT_FALSE(Exists(settings + L".install-backup"));
    }
}

TEST_F(Msi, AnUpgradeFromTheReleasedPackageKeepsTheServiceRegistered) {
    // 1.1.0's removal runs "Service.exe /uninstall" whenever it is removed;
    // in an upgrade that is this version's Service.exe, and the registration
    // this version kept would go with it.
    ASSERT_EQ(Msiexec(L"/i " + Package(MSI_RELEASED) + L" BASEPATH=D:\\Old START=1"), 0);
    ASSERT_EQ(WaitForState(SERVICE_RUNNING, 30000), static_cast<DWORD>(SERVICE_RUNNING));
    const std::vector<std::wstring> released = InstalledProducts();
    ASSERT_EQ(released.size(), 1u);
    ASSERT_EQ(ProductVersion(released[0]), L"1.1.0");
    const std::string iniBefore = ReadBytes(InstallFolder() + L"Service.ini");
    ASSERT_EQ(Msiexec(L"/i " + Package(MSI_CURRENT) + L" START=1"), 0);
    const std::vector<std::wstring> products = InstalledProducts();
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(ProductVersion(products[0]), CURRENT_VERSION);
    EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, kServiceKey, L"ImagePath"),
              L"\"" + InstallFolder() + L"Service.exe\"");
    EXPECT_EQ(WaitForState(SERVICE_RUNNING, 30000), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(ReadBytes(InstallFolder() + L"Service.ini"), iniBefore);
    EXPECT_TRUE(Exists(InstallFolder() + L"Configurator.exe"));
}

}  // namespace
