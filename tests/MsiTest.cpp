// The installer package, installed, upgraded and removed by this prefix's
// own msiexec the way a deployment script does it: quiet, with properties.
// Two packages are built for the test from the same files: this version and
// the next patch version.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they build on.
#include <msi.h>
#include <msiquery.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ScopedService.h"
#include "fixtures/StandIn.h"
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

// The lines of an msiexec log, in UTF-8 for the test's output: the log is in
// the ANSI code page, and bytes of another code page make the output binary
// to the tools that read it.
std::vector<std::string> LogLines(const std::wstring& log) {
    const std::string text = testing_support::ReadBytes(log);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::wstring wide(line.size(), L'\0');
        const int n = ::MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()),
                                            wide.data(), static_cast<int>(wide.size()));
        wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
        lines.push_back(plat::ToUtf8(wide));
        start = end + 1;
    }
    return lines;
}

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
    if (code == STILL_ACTIVE) {
        // Ended with its Child. Where it stood, for whoever reads the test's
        // output: the log's last lines name the action it was in.
        const std::vector<std::string> lines = LogLines(log);
        std::printf("msiexec: no end within 120 s; the last lines of %s:\n", plat::ToUtf8(log).c_str());
        for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i)
            std::printf("msiexec: %s\n", lines[i].c_str());
        return -1;
    }
    if (code != 0) {
        // What failed: the log's lines about failed actions and errors.
        for (const std::string& line : LogLines(log))
            if (line.find("Return value 3") != std::string::npos ||
                line.find("rror") != std::string::npos)
                std::printf("msiexec: %s\n", line.c_str());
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

std::string Ansi(const std::wstring& text) {
    const int size = ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, ansi.data(), size, nullptr, nullptr);
    ansi.pop_back();
    return ansi;
}

// What the installer's log says, in the ANSI code page it is written in.
bool LogSays(const std::wstring& text) {
    return ReadBytes(lastLog).find(Ansi(text)) != std::string::npos;
}

// Whether the log has a line that begins with `text`: a reason is a line of its own.
bool LogHasLine(const std::wstring& text) {
    const std::string log = ReadBytes(lastLog), wanted = Ansi(text);
    for (size_t at = log.find(wanted); at != std::string::npos; at = log.find(wanted, at + 1))
        if (at == 0 || log[at - 1] == '\n') return true;
    return false;
}

bool Registered(const std::wstring& name) {
    plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    return static_cast<bool>(
        plat::UniqueServiceHandle(::OpenServiceW(scm.get(), name.c_str(), SERVICE_QUERY_STATUS)));
}

// The properties the package hides (its MsiHiddenProperties).
std::vector<std::string> HiddenProperties() {
    std::vector<std::string> names;
    PMSIHANDLE database;
    if (::MsiOpenDatabaseW(BuildPath(MSI_CURRENT).c_str(), MSIDBOPEN_READONLY, &database) !=
        ERROR_SUCCESS)
        return names;
    PMSIHANDLE view, record;
    ::MsiDatabaseOpenViewW(
        database, L"SELECT `Value` FROM `Property` WHERE `Property` = 'MsiHiddenProperties'", &view);
    ::MsiViewExecute(view, 0);
    if (::MsiViewFetch(view, &record) != ERROR_SUCCESS) return names;
    char value[1024];
    DWORD size = sizeof value;
    ::MsiRecordGetStringA(record, 1, value, &size);
    std::string list = value;
    for (size_t from = 0; from <= list.size();) {
        const size_t end = std::min(list.find(';', from), list.size());
        if (end > from) names.push_back(list.substr(from, end - from));
        from = end + 1;
    }
    return names;
}

// Whether `secret` is in any line of the last log. Windows writes a hidden
// property's value as "**********" in its closing list of properties; Wine's
// msiexec ignores MsiHiddenProperties there and lists every value: such a
// line of a hidden property is passed over, a line of any other property
// (one derived from a secret and not hidden) is not.
bool SecretInLog(const std::wstring& secret) {
    static const std::vector<std::string> hidden = HiddenProperties();
    const std::string log = ReadBytes(lastLog), wanted = Ansi(secret);
    for (size_t at = log.find(wanted); at != std::string::npos; at = log.find(wanted, at + 1)) {
        const size_t start = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
        const std::string line = log.substr(start, at - start);
        bool hiddenListed = false;
        for (const std::string& name : hidden)
            for (const char* list : {"Property(S): ", "Property(C): "})
                hiddenListed = hiddenListed || line.rfind(list + name + " = ", 0) == 0;
        if (!hiddenListed) {
            std::printf("secret in the log: %s\n", log.substr(start, 200).c_str());
            return true;
        }
    }
    return false;
}

// A folder given by INSTALLFOLDER.
const wchar_t kOwnFolder[] = L"C:\\Service1C Own\\";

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
        testing_support::RemoveTree(kOwnFolder);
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
    struct Case {
        const wchar_t* property;
        const wchar_t* ini;
        const wchar_t* reason;  // the log's line, from its start
    };
    const Case cases[] = {
        {L" STOPTIMEOUT=soon", L"Service.ini", L"Параметр STOPTIMEOUT не принят"},
        {L" INSTANCE=Trade.1", L"Service.Trade.1.ini", L"Параметр INSTANCE не принят"},
        {L" INSTANCE=TooLongNameForAnInstanceOfService",
         L"Service.TooLongNameForAnInstanceOfService.ini", L"Параметр INSTANCE не принят"},
        {L" DELAYEDSTART=yes", L"Service.ini", L"Параметр DELAYEDSTART не принят"},
        // A device's name: its log folder cannot be; the package's own sample file.
        {L" INSTANCE=nul", L"Service.nul.ini", L"Параметр INSTANCE не принят"},
        {L" INSTANCE=Sample", L"Service.Sample.ini", L"Параметр INSTANCE не принят"},
        // A start order on itself: said as such, though the service does not exist yet.
        {L" DEPENDONSERVICE=Service1C", L"Service.ini",
         L"Параметр DEPENDONSERVICE не принят: служба \"Service1C\" не может запускаться после самой "
         L"себя. Ничего не изменено."},
        {L" INSTANCE=Trade DEPENDONSERVICE=RpcSs;service1c_trade", L"Service.Trade.ini",
         L"Параметр DEPENDONSERVICE не принят: служба \"Service1C_Trade\" не может запускаться после "
         L"самой себя."},
        // The guide's own example, on a server without SQL Server: refused
        // here, not by the registration late in the script.
        {L" INSTANCE=Trade DEPENDONSERVICE=RpcSs;MSSQLSERVER", L"Service.Trade.ini",
         L"Параметр DEPENDONSERVICE не принят: служба \"MSSQLSERVER\" не найдена. Ничего не изменено."},
        {L" START=yes", L"Service.ini", L"Параметр START не принят: ожидается 0 или 1."},
        // A hidden property's refusal never shows its value (checked below).
        {L" INFOBASEPASSWORD=Pw7319xyz", L"Service.ini",
         L"Параметр INFOBASEPASSWORD не принят: задан без INFOBASEUSER."},
        // An account that does not resolve; a password for an account that takes none.
        {L" ACCOUNT=.\\NoSuchUser ACCOUNTPASSWORD=Pw7319xyz", L"Service.ini",
         L"Параметр ACCOUNT не принят"},
        {L" ACCOUNT=virtual ACCOUNTPASSWORD=Pw7319xyz", L"Service.ini",
         L"Параметр ACCOUNTPASSWORD не принят: задан без учётной записи пользователя в ACCOUNT."},
        {L" INFOBASEUSER=Robot7319\\ INFOBASEPASSWORD=Pw7319xyz", L"Service.ini",
         L"Параметр INFOBASEUSER не принят: имя пользователя не может оканчиваться"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.property));
        // Windows answers a failed custom action with 1603, Wine's msiexec with 1627.
        EXPECT_NE(Msiexec(L"/i " + Package(MSI_CURRENT) + L" BASEPATH=D:\\Base" + c.property), 0);
        EXPECT_TRUE(LogHasLine(c.reason)) << plat::ToUtf8(c.reason);
        EXPECT_FALSE(ServiceRegistered());
        EXPECT_FALSE(Registered(L"Service1C_Trade"));
        EXPECT_TRUE(InstalledProducts().empty());
        EXPECT_FALSE(Exists(InstallFolder() + c.ini)) << "no value is written when one is wrong";
        EXPECT_FALSE(SecretInLog(L"7319")) << "a hidden property's value";
    }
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
        // The account given is applied before the failure, and put back by the rollback.
        {"a failure late in the script", MSI_FAILING,
         L" BASEPATH=D:\\New STOPTIMEOUT=30 ACCOUNT=virtual", nullptr, false},
        {"an instance's wrong property", MSI_NEXT, L" BASEPATH=D:\\New STOPTIMEOUT=abc",
         L"Параметр STOPTIMEOUT не принят", true, L"Trade"},
        // The install stops the instance and its rollback starts it again
        // (StartServiceAgain, by the instance's name); under Wine the rollback
        // has removed its files by then, as for the default service above, so
        // only Windows shows it running again.
        {"an instance's failure late in the script", MSI_FAILING,
         L" BASEPATH=D:\\New STOPTIMEOUT=30 ACCOUNT=virtual", nullptr, false, L"Trade"},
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
        EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE,
                                L"SYSTEM\\CurrentControlSet\\Services\\" + identity.ServiceName(),
                                L"ObjectName"),
                  L"LocalSystem");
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
        // The logon given is stored before the failure, and goes with the rollback.
        {"a failure late in the script", MSI_FAILING,
         L" BASEPATH=D:\\New INFOBASEUSER=Robot INFOBASEPASSWORD=pw7 START=1", nullptr, false},
        // Set in the Property table: Wine's msiexec strips quotes from its command line.
        {"a double quote in BINPATH, which would add SQL=1 and SQLSERV=evil", MSI_QUOTED,
         L" BASEPATH=D:\\New", L"Параметр BINPATH не принят", false},
        {"an instance's failure late in the script", MSI_FAILING,
         L" BASEPATH=D:\\New INFOBASEUSER=Robot INFOBASEPASSWORD=pw7 START=1", nullptr, false, L"Trade"},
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
        plat::UniqueRegKey logon;
        EXPECT_NE(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, ServiceIdentity().LogonKeyPath().c_str(), 0,
                                  KEY_READ | KEY_WOW64_64KEY, logon.put()),
                  ERROR_SUCCESS)
            << "no logon key is left behind";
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

// A plain upgrade ("msiexec /i new.msi /qn", as a Group Policy assignment
// runs it) of a package installed with INSTANCE (and INSTALLFOLDER) goes on
// with that instance in that folder, and so does a rebuild of the same
// version, which replaces the installed one (a new product code, the upgrade
// row's maximum inclusive) instead of failing as "registered by another copy".
TEST_F(Msi, APlainUpgradeAndARebuildGoOnWithTheInstalledInstance) {
    struct Step {
        const char* what;
        const char* package;
        const wchar_t* version;
        const wchar_t* stopTimeout;
        bool ownFolder = false;  // installed with INSTALLFOLDER
    };
    const Step steps[] = {
        {"a rebuild of the same version", MSI_REBUILT, CURRENT_VERSION, L"45"},
        {"the next version", MSI_NEXT, NEXT_VERSION, L"50"},
        {"the next version in the folder given", MSI_NEXT, NEXT_VERSION, L"55", true},
    };
    // Each from a fresh install: Wine's removal of the older version drops
    // the upgrade code's registration of the newer one too (see
    // InstalledProducts), so under Wine a second upgrade finds nothing to
    // upgrade; Windows keeps it.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Clean();
        const std::wstring folder = step.ownFolder ? kOwnFolder : InstallFolder();
        const std::wstring given = step.ownFolder
                                       ? L" INSTALLFOLDER=\"" + std::wstring(kOwnFolder) + L"\""
                                       : L"";
        ASSERT_EQ(Msiexec(L"/i " + Package(MSI_CURRENT) + given +
                          L" INSTANCE=Trade BASEPATH=D:\\Trade INFOBASEUSER=TradeRobot START=1"),
                  0);
        ASSERT_EQ(WaitForState(SERVICE_RUNNING, 30000, L"Service1C_Trade"),
                  static_cast<DWORD>(SERVICE_RUNNING));
        // The instance's own logon, with the empty password INFOBASEPASSWORD left out gives.
        const InfobaseLogon logon = LoadLogon(ServiceIdentity(L"Trade").LogonKeyPath());
        EXPECT_EQ(logon.User, L"TradeRobot");
        EXPECT_EQ(logon.Password, L"");
        EXPECT_EQ(LoadLogon().User, InfobaseLogon().User) << "the default one's is untouched";
        const std::vector<std::wstring> first = InstalledProducts();
        ASSERT_EQ(first.size(), 1u);

        ASSERT_EQ(Msiexec(L"/i " + Package(step.package) + L" STOPTIMEOUT=" + step.stopTimeout), 0);
        EXPECT_TRUE(
            LogHasLine(L"INSTANCE не задан: пакет продолжает установленный им экземпляр Trade."));
        const std::vector<std::wstring> products = InstalledProducts();
        ASSERT_EQ(products.size(), 1u) << "the installed one is replaced";
        EXPECT_NE(products[0], first[0]);
        EXPECT_EQ(ProductVersion(products[0]), step.version);
        EXPECT_FALSE(ServiceRegistered()) << "no default service beside the instance";
        EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE,
                                L"SYSTEM\\CurrentControlSet\\Services\\Service1C_Trade", L"ImagePath"),
                  L"\"" + folder + L"Service.exe\" /instance Trade");
        if (step.ownFolder) {
            EXPECT_FALSE(Exists(InstallFolder() + L"Service.exe")) << "nothing in the default folder";
        }
        EXPECT_FALSE(Exists(folder + L"Service.ini"));
        const plat::IniFile ini(folder + L"Service.Trade.ini");
        EXPECT_EQ(ini.ReadString(L"Service", L"StopTimeout", L""), step.stopTimeout);
        EXPECT_EQ(ini.ReadString(L"Paths", L"BasePath", L""), L"D:\\Trade");
        EXPECT_EQ(WaitForState(SERVICE_RUNNING, 30000, L"Service1C_Trade"),
                  static_cast<DWORD>(SERVICE_RUNNING))
            << "what ran before the upgrade runs after it";
    }
    // The removal, without INSTANCE too, takes the record with it: a later
    // first install is not taken for this one's upgrade.
    const std::vector<std::wstring> products = InstalledProducts();
    ASSERT_EQ(products.size(), 1u);
    ASSERT_EQ(Msiexec(L"/x " + products[0]), 0);
    EXPECT_TRUE(InstalledProducts().empty());
    for (const wchar_t* value : {L"Instance", L"Folder"})
        EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Service1C\\Package.Record", value),
                  L"<missing>")
            << plat::ToUtf8(value);
}

// Writes the key's export by "reg export" (UTF-16LE); its bytes, empty when it failed.
std::string RegExport(const std::wstring& key) {
    wchar_t system[MAX_PATH];
    ::GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring file = KnownFolder(CSIDL_COMMON_APPDATA) + L"s1c-export.reg";
    ::DeleteFileW(file.c_str());
    const std::wstring cmd = L"\"" + std::wstring(system) + L"\\reg.exe\" export \"" + key + L"\" \"" +
                             file + L"\" /y";
    testing_support::WaitExit(testing_support::StartChild(cmd), 60000);
    return ReadBytes(file);
}

bool Holds(const std::string& bytes, const std::wstring& text) {
    const std::string utf16(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return bytes.find(utf16) != std::string::npos || bytes.find(Ansi(text)) != std::string::npos ||
           bytes.find(plat::ToUtf8(text)) != std::string::npos;
}

// The secrets the package takes (the client's arguments with an unlock
// code, the infobase logon) reach the settings file, the logon store and the
// client, and nothing else: no installer's log, no registry export, no
// command line the log could show. The logon is stored before START=1
// starts the client, which gets it at its first launch; a failed install
// puts the logon it replaced back.
TEST_F(Msi, SecretsReachTheClientAndNoLogOrRegistryExport) {
    testing_support::StandInFolder client;
    std::wstring base = client.Folder();
    if (!base.empty() && base.back() == L'\\') base.pop_back();
    const std::wstring unlock = L"/UCunlock7319", user = L"Робот7319", password = L"Пароль7319xyz";
    ASSERT_EQ(Msiexec(L"/i " + Package(MSI_CURRENT) + L" BINPATH=\"" + client.Exe() + L"\" BASEPATH=\"" +
                      base + L"\" WMCLOSE=1 CLIENTARGUMENTS=" + unlock + L" INFOBASEUSER=" + user +
                      L" INFOBASEPASSWORD=" + password + L" ACCOUNT=virtual START=1"),
              0);
    // The account given, on the registration (Wine runs the service as its one user all the same).
    EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, kServiceKey, L"ObjectName"), L"NT SERVICE\\Service1C");
    std::vector<std::wstring> logs = {lastLog};
    ASSERT_TRUE(client.WaitFor(L"ready", 30000));
    const std::wstring line = client.CommandLine();
    EXPECT_NE(line.find(L"/N\"" + user + L"\" /P\"" + password + L"\""), std::wstring::npos)
        << plat::ToUtf8(line);
    EXPECT_NE(line.find(unlock), std::wstring::npos) << plat::ToUtf8(line);
    EXPECT_EQ(
        plat::IniFile(InstallFolder() + L"Service.ini").ReadString(L"Service", L"ClientArguments", L""),
        unlock);
    EXPECT_EQ(LoadLogon().User, user);
    EXPECT_EQ(LoadLogon().Password, password);

    // A failed upgrade that was given another logon leaves the stored one as it was.
    EXPECT_NE(
        Msiexec(L"/i " + Package(MSI_FAILING) + L" INFOBASEUSER=Other7319 INFOBASEPASSWORD=New7319"), 0);
    logs.push_back(lastLog);
    EXPECT_EQ(LoadLogon().User, user);
    EXPECT_EQ(LoadLogon().Password, password);

    for (const std::wstring& log : logs) {
        SCOPED_TRACE(plat::ToUtf8(log));
        lastLog = log;
        for (const std::wstring& secret : {std::wstring(L"unlock7319"), user, password,
                                           std::wstring(L"Other7319"), std::wstring(L"New7319")})
            EXPECT_FALSE(SecretInLog(secret)) << plat::ToUtf8(secret);
    }
    for (const wchar_t* key :
         {L"HKLM\\SOFTWARE\\Service1C", L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Service1C",
          L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
          L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer",
          L"HKLM\\SOFTWARE\\Classes\\Installer"}) {
        SCOPED_TRACE(plat::ToUtf8(key));
        const std::string exported = RegExport(key);
        EXPECT_FALSE(exported.empty()) << "the export was written";
        for (const std::wstring& secret :
             {std::wstring(L"unlock7319"), password, std::wstring(L"New7319")})
            EXPECT_FALSE(Holds(exported, secret)) << plat::ToUtf8(secret);
    }
    EXPECT_FALSE(Holds(ReadBytes(InstallFolder() + L"Service.ini"), password));
    StopService();
}

}  // namespace
