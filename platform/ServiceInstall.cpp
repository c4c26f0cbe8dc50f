#include "platform/ServiceInstall.h"

#include "platform/Error.h"
#include "platform/Grown.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/ServiceApp.h"
#include "platform/ServiceManager.h"
#include "platform/ServiceRegistration.h"
#include "platform/Text.h"

namespace plat {

namespace {

// How long an installation waits for a removed registration of the same name
// to go, and how often it looks.
constexpr DWORD kMarkedForDeleteWaitMs = 10000;
constexpr DWORD kMarkedForDeletePollMs = 250;

const wchar_t kEventLogKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

class SystemConfig : public ServiceConfig {
public:
    void Change(SC_HANDLE service, DWORD infoLevel, void* info) override {
        SetServiceConfig2(service, infoLevel, info);
    }
};

}  // namespace

void ServiceConfig::SetDependencies(SC_HANDLE service, const std::vector<std::wstring>& names) {
    plat::SetDependencies(service, names);
}

ServiceConfig& SystemServiceConfig() {
    static SystemConfig config;
    return config;
}

std::wstring InstallErrorText(const std::wstring& displayName, const std::wstring& verb,
                              const std::wstring& message) {
    return L"Service \"" + displayName + L"\" failed to " + verb + L" with error: \"" + message + L"\"";
}

bool ServiceApplication::Install(bool silent) {
    Service& service = *service_;
    try {
        const ServiceManager scm = ServiceManager::Connect(SC_MANAGER_ALL_ACCESS);
        const std::wstring exe = ExePath();
        const std::wstring command = L"\"" + exe + L"\"" + service.ImageArguments;
        const StartOrder order = service.StartAfter();
        // A dependency on a service that does not exist would only show at
        // the next boot, as a service that never starts: refused now.
        if (const std::wstring missing = MissingService(scm, order.Dependencies); !missing.empty())
            throw Error(L"Служба \"" + missing +
                        L"\", после которой должна запускаться эта, не найдена");
        OpenedService registered;
        // A registration just removed (an upgrade's old copy, an uninstall
        // and install in one script) lingers "marked for deletion" until its
        // process has ended and its last handle is closed: give it a moment.
        for (DWORD waited = 0;; waited += kMarkedForDeletePollMs) {
            registered = scm.TryCreate(service.Name, service.DisplayName, service.ServiceType,
                                       service.StartType, service.ErrorSeverity, command);
            if (registered) break;
            Win32CheckIf(
                ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE || waited >= kMarkedForDeleteWaitMs,
                L"CreateServiceW");
            ::Sleep(kMarkedForDeletePollMs);
        }
        try {
            if (const DWORD preshutdown = service.PreshutdownTimeoutMs()) {
                SERVICE_PRESHUTDOWN_INFO info{preshutdown};
                config_.Change(registered.get(), SERVICE_CONFIG_PRESHUTDOWN_INFO, &info);
            }
            // Only a process that ends without reporting "stopped" counts as
            // a failure: the flag that would add a stop with a non-zero exit
            // code is left off, so an orderly stop is never followed by a
            // restart. Wine accepts this call and stores nothing
            // (QueryServiceConfig2W answers ERROR_INVALID_LEVEL): tests see
            // what is passed through the config seam.
            FailureActions recovery = service.Recovery();
            if (!recovery.actions.empty()) {
                SERVICE_FAILURE_ACTIONSW info{};
                info.dwResetPeriod = recovery.resetPeriodSec;
                info.cActions = static_cast<DWORD>(recovery.actions.size());
                info.lpsaActions = recovery.actions.data();
                config_.Change(registered.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &info);
            }
            // Only when asked for: without them the registration is as it always was.
            if (!order.Dependencies.empty())
                config_.SetDependencies(registered.get(), order.Dependencies);
            if (order.Delayed) SetDelayedStart(registered.get(), true, config_);
            service.AfterInstall();
        } catch (...) {
            // A half-made installation is no installation.
            registered.TryRemove();
            throw;
        }
        // The event sources are a comfort for Event Viewer, not part of the
        // registration: failing to add them fails nothing.
        try {
            // The service's name is ours once it is registered; a source
            // named after the executable's file may be another program's.
            RegisterEventSource(service.Name, exe, SourceClaim::Always);
            RegisterEventSource(ExeFileName(), exe, SourceClaim::IfNoOneElses);
        } catch (...) {
        }
    } catch (const std::exception& e) {
        boxes_.Error(InstallErrorText(service.DisplayName, L"install", ErrorText(e)));
        return false;
    }
    if (!silent) boxes_.Information(L"Service installed successfully");
    return true;
}

bool ServiceApplication::Uninstall(bool silent) {
    Service& service = *service_;
    try {
        const ServiceManager scm = ServiceManager::Connect(SC_MANAGER_ALL_ACCESS);
        scm.Open(service.Name, DELETE).Remove();
        UnregisterEventSource(service.Name);
        // The executable's source serves every registration of this program.
        // The one just removed may still be listed until its last handle goes.
        bool othersLeft = false;
        for (const std::wstring& name : ServicesOfProgram(scm, ExePath()))
            othersLeft = othersLeft || !EqualsNoCase(name, service.Name);
        if (!othersLeft) UnregisterEventSource(ExeFileName());
    } catch (const std::exception& e) {
        boxes_.Error(InstallErrorText(service.DisplayName, L"uninstall", ErrorText(e)));
        return false;
    }
    if (!silent) boxes_.Information(L"Service uninstalled successfully");
    return true;
}

void WriteRegistryString(HKEY key, const std::wstring& name, const std::wstring& value) {
    const LSTATUS rc = ::RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(value.c_str()),
                                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS)
        throw Error(L"Failed to set data for '" + name + L"'", L"RegSetValueExW",
                    static_cast<DWORD>(rc));
}

namespace {

enum class SourceOwner { None, Ours, Gone, Other };

// Whose messages an event source registration points at: none registered,
// this executable, a file that no longer exists (a copy of ours moved or
// removed), or another program (a source of the same name is not ours).
SourceOwner OwnerOfSource(const std::wstring& path) {
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, key.put()) !=
        ERROR_SUCCESS)
        return SourceOwner::None;
    DWORD type = 0;
    std::wstring stored;
    if (!ReadRegistryText(key.get(), L"EventMessageFile", stored, type)) return SourceOwner::Other;
    stored.resize(wcsnlen(stored.c_str(), stored.size()));
    std::wstring file = stored;
    if (type == REG_EXPAND_SZ) {
        // The length it gives counts the terminator.
        file = GrownText([&](wchar_t* buffer, DWORD size) {
            return ::ExpandEnvironmentStringsW(stored.c_str(), buffer, size);
        });
        if (file.empty()) return SourceOwner::Other;
        file.resize(wcsnlen(file.c_str(), file.size()));
    }
    const std::wstring exe = ExePath();
    if (::CompareStringOrdinal(file.c_str(), static_cast<int>(file.size()), exe.c_str(),
                               static_cast<int>(exe.size()), TRUE) == CSTR_EQUAL)
        return SourceOwner::Ours;
    if (!file.empty() && ::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return SourceOwner::Gone;
    }
    return SourceOwner::Other;
}

}  // namespace

void RegisterEventSource(const std::wstring& source, const std::wstring& messageFile,
                         SourceClaim claim) {
    const std::wstring path = kEventLogKey + source;
    // Another program's source of the same name keeps its messages.
    if (claim == SourceClaim::IfNoOneElses && OwnerOfSource(path) == SourceOwner::Other) return;
    UniqueRegKey key;
    const LSTATUS rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                         nullptr, key.put(), nullptr);
    StatusCheck(rc, L"RegCreateKeyExW");
    const LSTATUS file = ::RegSetValueExW(
        key.get(), L"EventMessageFile", 0, REG_EXPAND_SZ,
        reinterpret_cast<const BYTE*>(messageFile.c_str()),
        static_cast<DWORD>((messageFile.size() + 1) * sizeof(wchar_t)));
    StatusCheck(file, L"RegSetValueExW");
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    const LSTATUS typesRc = ::RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD,
                                             reinterpret_cast<const BYTE*>(&types), sizeof(types));
    StatusCheck(typesRc, L"RegSetValueExW");
}

void UnregisterEventSource(const std::wstring& source) {
    // Quiet: a source that was never registered is simply not there. A source
    // of the same name whose messages live in another program (another
    // product's "Service.exe") is not ours to remove.
    const std::wstring path = kEventLogKey + source;
    if (OwnerOfSource(path) == SourceOwner::Ours) ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

}  // namespace plat
