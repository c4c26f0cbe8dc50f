// The folder's services: NoteFolderServices (immediate),
// StopFolderServices (deferred, its rollback StartFolderServicesAgain) and
// StartFolderServices (deferred, after the new files). Every running service
// of the folder's Service.exe (the package's own and the named instances
// beside it) is stopped before the files are replaced and started again
// after, so one upgrade updates them all and leaves running what ran. The
// action data is their names, each ended by ';'.

#include <algorithm>

#include "installer/ActionGuard.h"
#include "platform/Error.h"
#include "platform/ServiceRegistration.h"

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

UINT Note(MSIHANDLE install) {
    // The package's own service is among them: its ServiceControl rows stop
    // it, and start it only with START=1, so a plain upgrade would leave it
    // stopped. A second stop or start of it is passed over.
    std::wstring running;
    try {
        const plat::ServiceManager scm = plat::ServiceManager::Connect(SC_MANAGER_CONNECT |
                                                                       SC_MANAGER_ENUMERATE_SERVICE);
        for (const std::wstring& name :
             plat::ServicesOfProgram(scm, package::TargetFolder(install) + L"Service.exe")) {
            const plat::OpenedService service = scm.TryOpen(name, SERVICE_QUERY_STATUS);
            SERVICE_STATUS status{};
            if (service && service.Query(status) && status.dwCurrentState != SERVICE_STOPPED)
                running += name + L";";
        }
    } catch (const plat::Error& e) {
        package::Log(install, L"Службы папки не прочитаны: " + e.Message());
    }
    ::MsiSetPropertyW(install, kFolderServices, running.c_str());
    return ERROR_SUCCESS;
}

UINT StopEach(MSIHANDLE install) {
    const plat::ServiceManager scm = plat::ServiceManager::TryConnect();
    for (const std::wstring& name : Names(package::GetProperty(install, L"CustomActionData"))) {
        const plat::OpenedService service = scm.TryOpen(name, SERVICE_STOP | SERVICE_QUERY_STATUS);
        if (service && !package::StopAndWait(service))
            package::Log(install,
                         L"Служба " + name + L" не остановилась: её файл заменится после перезагрузки.");
    }
    return ERROR_SUCCESS;
}

UINT StartEach(MSIHANDLE install) {
    for (const std::wstring& name : Names(package::GetProperty(install, L"CustomActionData")))
        package::StartService(install, name);
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall NoteFolderServices(MSIHANDLE install) {
    return package::GuardAction(install, L"NoteFolderServices", [&] { return Note(install); });
}

extern "C" __declspec(dllexport) UINT __stdcall StopFolderServices(MSIHANDLE install) {
    return package::GuardAction(install, L"StopFolderServices", [&] { return StopEach(install); });
}

extern "C" __declspec(dllexport) UINT __stdcall StartFolderServicesAgain(MSIHANDLE install) {
    return package::GuardAction(install, L"StartFolderServicesAgain",
                                [&] { return StartEach(install); });
}

extern "C" __declspec(dllexport) UINT __stdcall StartFolderServices(MSIHANDLE install) {
    return package::GuardAction(install, L"StartFolderServices", [&] { return StartEach(install); });
}
