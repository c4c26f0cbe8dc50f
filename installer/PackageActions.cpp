// The installer package's own actions, in a DLL the package carries in its
// Binary table:
//
// - CheckProperties (immediate, before anything on the machine changes): a
//   public property that "Service.exe /settings" would refuse later in the
//   script, or that could end or split its quoted argument on that command
//   line, fails the install here, with the reason in the installer's log.
//   The rules are those of "/settings" (SettingValueRefusal), for every key
//   of the settings schema; INSTANCE a name as "/instance" takes it. The
//   client's arguments travel inside a quoted argument: each double quote
//   in them is written \", and what the argument rules read back is checked.
//   An empty property is a setting not given.
// - NoteServiceState (immediate): whether the package's service (SERVICENAME:
//   the default one, or the instance's) runs now, for the rollback that
//   starts it again.
// - BackupSettings, RestoreSettings, DropSettingsBackup (deferred, rollback
//   and commit): the settings file of the package's service (Service.ini, or
//   the instance's Service.NAME.ini) as it was before the package wrote into
//   it, put back when the install fails after that. Their action data is
//   "INSTANCE;install folder" (an instance name holds no ';').
// - RemoveRegistration (rollback): undoes "Service.exe /install" (the
//   service and its two event sources) without Service.exe, whose file the
//   rollback may have taken already. Its action data is the service's name
//   (the default one's when empty).
// - KeepRegistration (immediate, after the older version's removal): a
//   version up to 1.1.0 removes the registration when it is removed, even
//   in an upgrade, where this version's Service.exe has taken the place of
//   its own; registered again here (and started again if it ran). Those
//   versions had no instances: this is always the default service.
// - NoteFolderServices (immediate), StopFolderServices (deferred, its
//   rollback StartFolderServicesAgain) and StartFolderServices (deferred,
//   after the new files): every other running service of the folder's
//   Service.exe (the named instances beside the package's own) is stopped before the
//   files are replaced and started again after, so one upgrade updates them
//   all. The action data is their names, each ended by ';'.
// - StartServiceAgain (rollback): starts the package's service when it ran
//   before the install stopped it; its action data is the service's name. Windows' own rollback of StopServices does that too
//   (the second start is then refused and passed over); Wine's does not.

#include <windows.h>
// After windows.h, which they build on.
#include <msi.h>
#include <msiquery.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/ServiceRegistration.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "shared/ServiceIdentity.h"
#include "shared/SettingsFile.h"

namespace {

constexpr const wchar_t* kServiceName = kServiceBaseName;
// Beside the settings file while an install runs; gone when it has ended either way.
constexpr wchar_t kBackupSuffix[] = L".install-backup";
// The file's absence before the install, so that a rollback removes what the install made.
constexpr wchar_t kNoneSuffix[] = L".install-none";
constexpr wchar_t kWasRunning[] = L"SERVICE1CWASRUNNING";

std::wstring GetProperty(MSIHANDLE install, const wchar_t* name) {
    std::wstring value(64, L'\0');
    for (;;) {
        DWORD size = static_cast<DWORD>(value.size());
        const UINT rc = ::MsiGetPropertyW(install, name, value.data(), &size);
        if (rc == ERROR_MORE_DATA) {
            value.resize(size + 1);
            continue;
        }
        if (rc != ERROR_SUCCESS) return {};
        value.resize(size);
        return value;
    }
}

void Log(MSIHANDLE install, const std::wstring& text) {
    PMSIHANDLE record = ::MsiCreateRecord(0);
    ::MsiRecordSetStringW(record, 0, text.c_str());
    ::MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
}

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The settings file of the package's service and its two companions, from
// the action's data "INSTANCE;install folder".
struct SettingsFiles {
    std::wstring Folder, Settings, Backup, None;
};

SettingsFiles Settings(MSIHANDLE install) {
    const std::wstring data = GetProperty(install, L"CustomActionData");
    const size_t split = data.find(L';');
    std::wstring instance = split == std::wstring::npos ? L"" : data.substr(0, split);
    SettingsFiles files;
    files.Folder = split == std::wstring::npos ? data : data.substr(split + 1);
    if (!files.Folder.empty() && files.Folder.back() != L'\\') files.Folder += L'\\';
    // CheckProperties has refused a wrong name before the script; a name
    // that still is one never reaches a path.
    if (!InstanceNameRefusal(instance).empty()) instance.clear();
    files.Settings = files.Folder + ServiceIdentity(instance).SettingsFileName();
    files.Backup = files.Settings + kBackupSuffix;
    files.None = files.Settings + kNoneSuffix;
    return files;
}

// A file that cannot be put back is said in the log; the install's own
// result stands.
void Report(MSIHANDLE install, const wchar_t* call, const std::wstring& path) {
    Log(install, std::wstring(call) + L" " + path + L": ошибка " + std::to_wstring(::GetLastError()));
}

}  // namespace

// The value itself is never logged: a property is all that may be wrong in
// it, and the installer's log is read by more people than the settings.
namespace {

// The value as the standard argument rules read it back from inside a
// quoted argument: an odd run of backslashes before a double quote is half
// as many backslashes and the quote itself. `ok` false when a quote is left
// unescaped (it would end the argument).
std::wstring ReadBackEscaped(const std::wstring& value, bool& ok) {
    std::wstring text;
    ok = true;
    size_t backslashes = 0;
    for (const wchar_t c : value) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            ok = ok && backslashes % 2 == 1;
            text.append(backslashes / 2, L'\\');
        } else {
            text.append(backslashes, L'\\');
        }
        backslashes = 0;
        text += c;
    }
    text.append(backslashes, L'\\');
    return text;
}

std::wstring PropertyRefusal(const Setting& setting, const std::wstring& value) {
    if (setting.Kind != SettingKind::Arguments) return SettingValueRefusal(setting, value);
    bool escaped = false;
    const std::wstring text = ReadBackEscaped(value, escaped);
    if (!escaped) return L"каждая кавычка пишется как \\\"";
    return SettingValueRefusal(setting, text);
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall CheckProperties(MSIHANDLE install) {
    UINT result = ERROR_SUCCESS;
    auto refuse = [&](const wchar_t* property, const std::wstring& why) {
        Log(install,
            L"Параметр " + std::wstring(property) + L" не принят: " + why + L". Ничего не изменено.");
        result = ERROR_INSTALL_FAILURE;
    };
    for (const Setting* p : settings::kAllSettings) {
        const std::wstring value = GetProperty(install, p->Property);
        if (value.empty()) continue;
        if (const std::wstring why = PropertyRefusal(*p, value); !why.empty()) refuse(p->Property, why);
    }
    if (const std::wstring instance = GetProperty(install, L"INSTANCE"); !instance.empty())
        if (const std::wstring why = InstanceNameRefusal(instance); !why.empty())
            refuse(L"INSTANCE", why);
    return result;
}

namespace {

// The package's service: SERVICENAME in an immediate action, the action
// data in a deferred one; the default service's when empty.
std::wstring ServiceNameFrom(MSIHANDLE install, const wchar_t* property) {
    std::wstring name = GetProperty(install, property);
    return name.empty() ? std::wstring(kServiceName) : name;
}

void StartService(MSIHANDLE install, const std::wstring& name) {
    const plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const plat::UniqueServiceHandle service(::OpenServiceW(scm.get(), name.c_str(), SERVICE_START));
    if (!service || !::StartServiceW(service.get(), 0, nullptr)) {
        if (::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
            Log(install, L"StartServiceW " + name + L": ошибка " + std::to_wstring(::GetLastError()));
    }
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall NoteServiceState(MSIHANDLE install) {
    const std::wstring name = ServiceNameFrom(install, L"SERVICENAME");
    const plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const plat::UniqueServiceHandle service(
        ::OpenServiceW(scm.get(), name.c_str(), SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    const bool running = service && ::QueryServiceStatus(service.get(), &status) &&
                         status.dwCurrentState != SERVICE_STOPPED;
    ::MsiSetPropertyW(install, kWasRunning, running ? L"1" : L"");
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall BackupSettings(MSIHANDLE install) {
    const SettingsFiles files = Settings(install);
    const std::wstring &folder = files.Folder, &settings = files.Settings, &backup = files.Backup,
                       &none = files.None;
    ::DeleteFileW(backup.c_str());
    ::DeleteFileW(none.c_str());
    if (!Exists(settings)) {
        // The folder may not exist yet on a first install (CreateFolders made it, or will).
        ::CreateDirectoryW(folder.c_str(), nullptr);
        const plat::UniqueFile marker(
            ::CreateFileW(none.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        if (!marker) {
            Report(install, L"CreateFileW", none);
            return ERROR_INSTALL_FAILURE;
        }
        return ERROR_SUCCESS;
    }
    if (!::CopyFileW(settings.c_str(), backup.c_str(), FALSE)) {
        Report(install, L"CopyFileW", settings);
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall RestoreSettings(MSIHANDLE install) {
    const SettingsFiles files = Settings(install);
    const std::wstring &settings = files.Settings, &backup = files.Backup, &none = files.None;
    if (Exists(backup)) {
        if (!::MoveFileExW(backup.c_str(), settings.c_str(), MOVEFILE_REPLACE_EXISTING))
            Report(install, L"MoveFileExW", backup);
    } else if (Exists(none)) {
        if (Exists(settings) && !::DeleteFileW(settings.c_str()))
            Report(install, L"DeleteFileW", settings);
        ::DeleteFileW(none.c_str());
    }
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall DropSettingsBackup(MSIHANDLE install) {
    const SettingsFiles files = Settings(install);
    ::DeleteFileW(files.Backup.c_str());
    ::DeleteFileW(files.None.c_str());
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall StartServiceAgain(MSIHANDLE install) {
    StartService(install, ServiceNameFrom(install, L"CustomActionData"));
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall RemoveRegistration(MSIHANDLE install) {
    std::wstring name = GetProperty(install, L"CustomActionData");
    if (name.empty()) name = kServiceName;
    const plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const plat::UniqueServiceHandle service(
        ::OpenServiceW(scm.get(), name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (service) {
        SERVICE_STATUS status{};
        ::ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
        if (!::DeleteService(service.get()) && ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
            Log(install, L"DeleteService " + name + L": ошибка " + std::to_wstring(::GetLastError()));
    }
    for (const std::wstring& source : {name, std::wstring(L"Service.exe")})
        ::RegDeleteTreeW(
            HKEY_LOCAL_MACHINE,
            (std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") + source)
                .c_str());
    return ERROR_SUCCESS;
}

namespace {

// True once the service is stopped (or gone), within about 30 seconds.
bool StopAndWait(SC_HANDLE service) {
    SERVICE_STATUS status{};
    ::ControlService(service, SERVICE_CONTROL_STOP, &status);
    for (int i = 0; i < 300; ++i) {
        if (!::QueryServiceStatus(service, &status) || status.dwCurrentState == SERVICE_STOPPED)
            return true;
        ::Sleep(100);
    }
    return false;
}

std::wstring TargetFolder(MSIHANDLE install) {
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        DWORD size = static_cast<DWORD>(folder.size());
        const UINT rc = ::MsiGetTargetPathW(install, L"INSTALLFOLDER", folder.data(), &size);
        if (rc == ERROR_MORE_DATA) {
            folder.resize(size + 1);
            continue;
        }
        if (rc != ERROR_SUCCESS) return {};
        folder.resize(size);
        if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
        return folder;
    }
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall KeepRegistration(MSIHANDLE install) {
    const plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    bool wasRunning = false;
    {
        const plat::UniqueServiceHandle service(::OpenServiceW(
            scm.get(), kServiceName, SERVICE_CHANGE_CONFIG | SERVICE_STOP | SERVICE_QUERY_STATUS));
        if (service) {
            // A registration that is only marked for deletion takes no change.
            if (::ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                       SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr) ||
                ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
                return ERROR_SUCCESS;
            SERVICE_STATUS status{};
            wasRunning = ::QueryServiceStatus(service.get(), &status) &&
                         status.dwCurrentState != SERVICE_STOPPED;
            // The marked registration goes once it has stopped and every handle to it is closed.
            StopAndWait(service.get());
        } else if (::GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
            return ERROR_SUCCESS;
        }
    }
    Log(install,
        std::wstring(kServiceName) +
            L": регистрация службы снята удалённой старой версией; служба регистрируется снова.");
    std::wstring command = L"\"" + TargetFolder(install) + L"Service.exe\" /install /silent";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &process)) {
        Log(install, L"CreateProcessW " + command + L": ошибка " + std::to_wstring(::GetLastError()));
        return ERROR_SUCCESS;
    }
    const plat::UniqueHandle thread(process.hThread), child(process.hProcess);
    // Nothing here may keep the installation waiting for good; a failed
    // registration cannot be rolled back this late, so it is said in the log.
    constexpr DWORD kRegisterWaitMs = 60000;
    if (::WaitForSingleObject(child.get(), kRegisterWaitMs) != WAIT_OBJECT_0) {
        Log(install, command + L": не завершилась за 60 с; служба, возможно, не зарегистрирована.");
        return ERROR_SUCCESS;
    }
    DWORD code = 0;
    if (::GetExitCodeProcess(child.get(), &code) && code != 0) {
        Log(install,
            command + L": код выхода " + std::to_wstring(code) + L"; служба не зарегистрирована.");
        return ERROR_SUCCESS;
    }
    // START=1 is about the package's service, which with INSTANCE is another one.
    const bool started = GetProperty(install, L"START") == L"1" &&
                         ServiceNameFrom(install, L"SERVICENAME") == kServiceName;
    if (wasRunning || started) StartService(install, kServiceName);
    return ERROR_SUCCESS;
}

namespace {

constexpr wchar_t kFolderServices[] = L"FOLDERSERVICES";

std::vector<std::wstring> Names(const std::wstring& list) {
    std::vector<std::wstring> names;
    for (size_t from = 0; from < list.size();) {
        const size_t end = std::min(list.find(L';', from), list.size());
        if (end > from) names.push_back(list.substr(from, end - from));
        from = end + 1;
    }
    return names;
}

void StartEach(MSIHANDLE install) {
    const plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    for (const std::wstring& name : Names(GetProperty(install, L"CustomActionData"))) {
        const plat::UniqueServiceHandle service(::OpenServiceW(scm.get(), name.c_str(), SERVICE_START));
        if ((!service || !::StartServiceW(service.get(), 0, nullptr)) &&
            ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
            Log(install, L"StartServiceW " + name + L": ошибка " + std::to_wstring(::GetLastError()));
    }
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall NoteFolderServices(MSIHANDLE install) {
    // The package's own service has its own stop and start (the
    // ServiceControl table, START=1): only the others are noted.
    const std::wstring own = GetProperty(install, L"SERVICENAME");
    std::wstring running;
    try {
        const plat::UniqueServiceHandle scm(
            ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE));
        for (const std::wstring& name :
             plat::ServicesOfProgram(scm.get(), TargetFolder(install) + L"Service.exe")) {
            const plat::UniqueServiceHandle service(
                ::OpenServiceW(scm.get(), name.c_str(), SERVICE_QUERY_STATUS));
            SERVICE_STATUS status{};
            if (plat::EqualsNoCase(name, own)) continue;
            if (service && ::QueryServiceStatus(service.get(), &status) &&
                status.dwCurrentState != SERVICE_STOPPED)
                running += name + L";";
        }
    } catch (const plat::Error& e) {
        Log(install, L"Службы папки не прочитаны: " + e.Message());
    }
    ::MsiSetPropertyW(install, kFolderServices, running.c_str());
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall StopFolderServices(MSIHANDLE install) {
    const plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    for (const std::wstring& name : Names(GetProperty(install, L"CustomActionData"))) {
        const plat::UniqueServiceHandle service(
            ::OpenServiceW(scm.get(), name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS));
        if (service && !StopAndWait(service.get()))
            Log(install, L"Служба " + name + L" не остановилась: её файл заменится после перезагрузки.");
    }
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall StartFolderServicesAgain(MSIHANDLE install) {
    StartEach(install);
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall StartFolderServices(MSIHANDLE install) {
    StartEach(install);
    return ERROR_SUCCESS;
}
