// The package's service and its registration:
//
// - NoteServiceState (immediate): whether the package's service
//   (SERVICENAME: the default one, or the instance's) runs now, for the
//   rollback that starts it again; the account it runs as
//   (SERVICE1CACCOUNT, for RestoreAccount); and whether the default service
//   is registered, for KeepRegistration.
// - StartServiceAgain (rollback): starts the package's service when it ran
//   before the install stopped it; its action data is the service's name.
//   Windows' own rollback of StopServices does that too (the second start
//   is then refused and passed over); Wine's does not.
// - RemoveRegistration (rollback): undoes "Service.exe /install" (the
//   service and its two event sources) without Service.exe, whose file the
//   rollback may have taken already. Its action data is the service's name
//   (the default one's when empty).
// - KeepRegistration (immediate, after the older version's removal): a
//   version up to 1.1.0 removes the registration when it is removed, even in
//   an upgrade, where this version's Service.exe has taken the place of its
//   own; registered again here (and started again if it ran). Those versions
//   had no instances: this is always the default service, and only when it
//   was registered before the install (an upgrade of an instance leaves the
//   default one unregistered).

#include "installer/ActionGuard.h"
#include "platform/Error.h"
#include "platform/UniqueHandle.h"
#include "shared/ServiceAccount.h"

namespace {

constexpr wchar_t kWasRunning[] = L"SERVICE1CWASRUNNING";
constexpr wchar_t kWasRegistered[] = L"SERVICE1CWASREGISTERED";

UINT NoteState(MSIHANDLE install) {
    const std::wstring name = package::ServiceNameFrom(install, L"SERVICENAME");
    const plat::ServiceManager scm = plat::ServiceManager::TryConnect();
    const plat::OpenedService service = scm.TryOpen(name, SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    const bool running = service && service.Query(status) && status.dwCurrentState != SERVICE_STOPPED;
    ::MsiSetPropertyW(install, kWasRunning, running ? L"1" : L"");
    const std::optional<ServiceAccount> account = InstalledAccount(name);
    ::MsiSetPropertyW(install, L"SERVICE1CACCOUNT", account ? account->Name.c_str() : L"");
    const bool registered = static_cast<bool>(scm.TryOpen(package::kServiceName, SERVICE_QUERY_STATUS));
    ::MsiSetPropertyW(install, kWasRegistered, registered ? L"1" : L"");
    return ERROR_SUCCESS;
}

UINT Remove(MSIHANDLE install) {
    const std::wstring name = package::ServiceNameFrom(install, L"CustomActionData");
    const plat::ServiceManager scm = plat::ServiceManager::TryConnect();
    if (const plat::OpenedService service = scm.TryOpen(name,
                                                        SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE)) {
        SERVICE_STATUS status{};
        service.Control(SERVICE_CONTROL_STOP, status);
        try {
            service.Remove();
        } catch (const plat::Error& e) {
            if (e.Code() != ERROR_SERVICE_MARKED_FOR_DELETE)
                package::Log(install,
                             L"DeleteService " + name + L": ошибка " + std::to_wstring(e.Code()));
        }
    }
    for (const std::wstring& source : {name, std::wstring(L"Service.exe")})
        ::RegDeleteTreeW(
            HKEY_LOCAL_MACHINE,
            (std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") + source)
                .c_str());
    return ERROR_SUCCESS;
}

// Whether the default service must be registered again: it is gone, or only
// marked for deletion (then it takes no change, and is stopped here so that
// it goes; `wasRunning` says whether it ran). False when it is registered as
// it should be, or cannot be looked at.
bool NeedsRegistering(bool& wasRunning) {
    const plat::ServiceManager scm = plat::ServiceManager::TryConnect();
    const plat::OpenedService service = scm.TryOpen(
        package::kServiceName, SERVICE_CHANGE_CONFIG | SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!service) return ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
    try {
        service.Change({});
        return false;
    } catch (const plat::Error& e) {
        if (e.Code() != ERROR_SERVICE_MARKED_FOR_DELETE) return false;
    }
    SERVICE_STATUS status{};
    wasRunning = service.Query(status) && status.dwCurrentState != SERVICE_STOPPED;
    // The marked registration goes once it has stopped and every handle to it is closed.
    package::StopAndWait(service);
    return true;
}

UINT Keep(MSIHANDLE install) {
    bool wasRunning = false;
    if (package::GetProperty(install, kWasRegistered).empty() || !NeedsRegistering(wasRunning))
        return ERROR_SUCCESS;
    package::Log(install, std::wstring(package::kServiceName) +
                              L": регистрация службы снята удалённой старой версией; служба "
                              L"регистрируется снова.");
    std::wstring command = L"\"" + package::TargetFolder(install) + L"Service.exe\" /install /silent";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &process)) {
        package::LogLastError(install, L"CreateProcessW", command);
        return ERROR_SUCCESS;
    }
    const plat::UniqueHandle thread(process.hThread), child(process.hProcess);
    // Nothing here may keep the installation waiting for good; a failed
    // registration cannot be rolled back this late, so it is said in the log.
    constexpr DWORD kRegisterWaitMs = 60000;
    if (::WaitForSingleObject(child.get(), kRegisterWaitMs) != WAIT_OBJECT_0) {
        package::Log(install,
                     command + L": не завершилась за 60 с; служба, возможно, не зарегистрирована.");
        return ERROR_SUCCESS;
    }
    DWORD code = 0;
    if (::GetExitCodeProcess(child.get(), &code) && code != 0) {
        package::Log(install, command + L": код выхода " + std::to_wstring(code) +
                                  L"; служба не зарегистрирована.");
        return ERROR_SUCCESS;
    }
    // START=1 is about the package's service, which with INSTANCE is another one.
    const bool started = package::GetProperty(install, L"START") == L"1" &&
                         package::ServiceNameFrom(install, L"SERVICENAME") == package::kServiceName;
    if (wasRunning || started) package::StartService(install, package::kServiceName);
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall NoteServiceState(MSIHANDLE install) {
    return package::GuardAction(install, L"NoteServiceState", [&] { return NoteState(install); });
}

extern "C" __declspec(dllexport) UINT __stdcall StartServiceAgain(MSIHANDLE install) {
    return package::GuardAction(install, L"StartServiceAgain", [&] {
        package::StartService(install, package::ServiceNameFrom(install, L"CustomActionData"));
        return static_cast<UINT>(ERROR_SUCCESS);
    });
}

extern "C" __declspec(dllexport) UINT __stdcall RemoveRegistration(MSIHANDLE install) {
    return package::GuardAction(install, L"RemoveRegistration", [&] { return Remove(install); });
}

extern "C" __declspec(dllexport) UINT __stdcall KeepRegistration(MSIHANDLE install) {
    return package::GuardAction(install, L"KeepRegistration", [&] { return Keep(install); });
}
