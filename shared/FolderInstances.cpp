#include "shared/FolderInstances.h"

#include <exception>

#include "platform/ServiceManager.h"
#include "platform/ServiceRegistration.h"

namespace {

DWORD StateOf(const plat::ServiceManager& scm, const ServiceIdentity& identity) {
    const plat::OpenedService service = scm.TryOpen(identity.ServiceName(), SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    return service && service.Query(status) ? status.dwCurrentState : 0;
}

}  // namespace

std::vector<FolderInstance> FolderInstances(const std::wstring& serviceExe) {
    std::vector<FolderInstance> found{FolderInstance{}};
    const plat::ServiceManager scm = plat::ServiceManager::TryConnect(SC_MANAGER_CONNECT |
                                                                      SC_MANAGER_ENUMERATE_SERVICE);
    if (!scm) return found;
    found[0].State = StateOf(scm, found[0].Identity);
    std::vector<std::wstring> names;
    try {
        names = plat::ServicesOfProgram(scm, serviceExe);
    } catch (const std::exception&) {
        return found;  // the list cannot be read: the default stays reachable
    }
    for (const std::wstring& name : names) {
        const ServiceIdentity identity = IdentityOfServiceName(name);
        if (identity.IsDefault()) continue;
        found.push_back({identity, StateOf(scm, identity)});
    }
    return found;
}
