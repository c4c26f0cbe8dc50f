// RecallInstallation (immediate, first in both sequences): the installation
// record the package keeps (INSTALLATIONRECORD, written by its Registry
// table) names the instance it installed and the folder it installed into.
// An install without INSTANCE or INSTALLFOLDER (a plain "msiexec /i new.msi
// /qn", a repair, a removal) then goes on with those, as one given them
// again would: no new default service, its properties into that instance's
// settings file, the new files over the old ones. A property given wins (an
// upgrade with another INSTANCE adds that instance); a package up to 1.1.0
// kept no record, and its installs go on with the defaults.

#include "installer/ActionGuard.h"
#include "platform/Registry.h"
#include "platform/UniqueHandle.h"
#include "shared/ServiceIdentity.h"

namespace {

std::wstring Recorded(HKEY key, const wchar_t* name) {
    std::wstring text;
    DWORD type = 0;
    return plat::ReadRegistryText(key, name, text, type) ? text : std::wstring();
}

UINT Recall(MSIHANDLE install) {
    const std::wstring keyPath = package::GetProperty(install, L"INSTALLATIONRECORD");
    plat::UniqueRegKey key;
    if (keyPath.empty() ||
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                        key.put()) != ERROR_SUCCESS)
        return ERROR_SUCCESS;
    // Before the costing resolves the folders, INSTALLFOLDER is set only when given.
    const std::wstring folder = Recorded(key.get(), L"Folder");
    if (package::GetProperty(install, L"INSTALLFOLDER").empty() && !folder.empty()) {
        package::Log(install, L"INSTALLFOLDER не задан: пакет ставится в папку прежней установки " +
                                  folder + L".");
        ::MsiSetPropertyW(install, L"INSTALLFOLDER", folder.c_str());
    }
    const std::wstring instance = Recorded(key.get(), L"Instance");
    if (!package::GetProperty(install, L"INSTANCE").empty() || instance.empty()) return ERROR_SUCCESS;
    if (!InstanceNameRefusal(instance).empty()) {
        package::Log(install, L"Запись об установке в " + keyPath +
                                  L" называет недопустимый экземпляр; без INSTANCE пакет ставит "
                                  L"службу по умолчанию.");
        return ERROR_SUCCESS;
    }
    package::Log(install,
                 L"INSTANCE не задан: пакет продолжает установленный им экземпляр " + instance + L".");
    ::MsiSetPropertyW(install, L"INSTANCE", instance.c_str());
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall RecallInstallation(MSIHANDLE install) {
    return package::GuardAction(install, L"RecallInstallation", [&] { return Recall(install); });
}
