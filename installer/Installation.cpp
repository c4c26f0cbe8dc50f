// RecallInstance (immediate, first in both sequences): the installation
// record the package keeps (INSTALLATIONRECORD, written by its Registry
// table) names the instance it installed. An install without INSTANCE (a
// plain "msiexec /i new.msi /qn", a repair, a removal) then goes on with
// that instance, as one with the same INSTANCE would: no new default
// service, its properties into that instance's settings file. A given
// INSTANCE wins (an upgrade with another one adds that instance); a package
// up to 1.1.0 kept no record, and its installs go on as the default one.

#include "installer/ActionGuard.h"
#include "platform/Registry.h"
#include "platform/UniqueHandle.h"
#include "shared/ServiceIdentity.h"

namespace {

UINT Recall(MSIHANDLE install) {
    if (!package::GetProperty(install, L"INSTANCE").empty()) return ERROR_SUCCESS;
    const std::wstring keyPath = package::GetProperty(install, L"INSTALLATIONRECORD");
    plat::UniqueRegKey key;
    if (keyPath.empty() ||
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                        key.put()) != ERROR_SUCCESS)
        return ERROR_SUCCESS;
    std::wstring instance;
    DWORD type = 0;
    if (!plat::ReadRegistryText(key.get(), L"Instance", instance, type) || instance.empty())
        return ERROR_SUCCESS;
    if (!InstanceNameRefusal(instance).empty()) {
        package::Log(install, L"Запись об установке в " + keyPath +
                                  L" называет недопустимый экземпляр; пакет ставит службу по "
                                  L"умолчанию, если INSTANCE не задан.");
        return ERROR_SUCCESS;
    }
    package::Log(install,
                 L"INSTANCE не задан: пакет продолжает установленный им экземпляр " + instance + L".");
    ::MsiSetPropertyW(install, L"INSTANCE", instance.c_str());
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall RecallInstance(MSIHANDLE install) {
    return package::GuardAction(install, L"RecallInstance", [&] { return Recall(install); });
}
