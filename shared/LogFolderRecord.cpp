#include "shared/LogFolderRecord.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "platform/AdminOwned.h"
#include "platform/Error.h"
#include "platform/Grown.h"
#include "platform/UniqueHandle.h"
#include "shared/ServiceIdentity.h"

namespace {

constexpr wchar_t kValue[] = L"Folder";

constexpr wchar_t kKey[] = L"LogFolder";

std::wstring ServiceKey(const std::wstring& serviceName) {
    return L"SYSTEM\\CurrentControlSet\\Services\\" + serviceName;
}

std::wstring KeyPath(const std::wstring& serviceName) { return ServiceKey(serviceName) + L"\\" + kKey; }

// Full control for SYSTEM and Administrators; the service's account may read
// and set values, nothing more; no one else anything.
std::wstring Sddl(const std::wstring& accountSid) {
    std::wstring sddl = L"D:P(A;;KA;;;SY)(A;;KA;;;BA)";
    if (!accountSid.empty())
        sddl += L"(A;;0x20003;;;" + accountSid + L")";  // query and set values, read the DACL
    return sddl;
}

}  // namespace

void PrepareLogFolderRecord(const std::wstring& serviceName, const std::wstring& accountSid) {
    plat::UniqueLocal<void> sd;
    plat::Win32Check(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                         Sddl(accountSid).c_str(), SDDL_REVISION_1, sd.put(), nullptr),
                     L"ConvertStringSecurityDescriptorToSecurityDescriptorW");
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
    // Only under a registered service's key: a missing one is not made here.
    plat::UniqueRegKey service;
    plat::StatusCheck(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, ServiceKey(serviceName).c_str(), 0,
                                      KEY_CREATE_SUB_KEY, service.put()),
                      L"RegOpenKeyExW");
    plat::UniqueRegKey key;
    plat::StatusCheck(::RegCreateKeyExW(service.get(), kKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        WRITE_DAC, &sa, key.put(), nullptr),
                      L"RegCreateKeyExW");
    // A key that was there before gets the DACL of the account now chosen.
    plat::StatusCheck(
        ::RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            sd.get()),
        L"RegSetKeySecurity");
}

void RecordLogFolder(const std::wstring& serviceName, const std::wstring& folder) {
    // Under LocalSystem the service makes the key itself, as Administrators own.
    plat::UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyPath(serviceName).c_str(), 0, KEY_SET_VALUE, key.put()) !=
        ERROR_SUCCESS) {
        try {
            PrepareLogFolderRecord(serviceName, {});
        } catch (const plat::Error&) {
            return;
        }
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyPath(serviceName).c_str(), 0, KEY_SET_VALUE,
                            key.put()) != ERROR_SUCCESS)
            return;
    }
    ::RegSetValueExW(key.get(), kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                     static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
}

std::wstring RecordedLogFolder(const std::wstring& serviceName) {
    plat::UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyPath(serviceName).c_str(), 0, KEY_QUERY_VALUE,
                        key.put()) != ERROR_SUCCESS)
        return {};
    std::vector<BYTE> bytes;
    DWORD type = 0;
    if (plat::GrownBytes(bytes,
                         [&](BYTE* buffer, DWORD& size) {
                             return static_cast<DWORD>(
                                 ::RegQueryValueExW(key.get(), kValue, nullptr, &type, buffer, &size));
                         }) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    std::wstring folder(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    while (!folder.empty() && folder.back() == L'\0') folder.pop_back();
    return folder;
}

std::wstring LogFolderRecordSecurity(const std::wstring& serviceName) {
    return plat::RegistryKeyDaclText(KeyPath(serviceName));
}

std::wstring LocalSystemLogFolder(const ServiceIdentity& instance) {
    std::wstring folder = plat::GrownText(
        [](wchar_t* buffer, DWORD size) { return ::GetSystemWindowsDirectoryW(buffer, size); });
    if (folder.empty() || folder.back() != L'\\') folder += L'\\';
    return folder + L"Temp\\" + instance.LogFolderName();
}

std::wstring ServiceLogFolder(const ServiceIdentity& instance) {
    const std::wstring recorded = RecordedLogFolder(instance.ServiceName());
    return recorded.empty() ? LocalSystemLogFolder(instance) : recorded;
}
