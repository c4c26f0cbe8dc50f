#include "platform/AdminOwned.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/Grown.h"

namespace plat {

namespace {

// Full control for SYSTEM, Administrators and the service's account; "OICI"
// hands the entries down to the files and folders made inside.
std::wstring Sddl(bool folder, const std::wstring& accountSid) {
    const std::wstring flags = folder ? L"OICI" : L"";
    std::wstring sddl = L"O:" + (accountSid.empty() ? std::wstring(L"BA") : accountSid) + L"D:P";
    for (const std::wstring& who : {std::wstring(L"SY"), std::wstring(L"BA"), accountSid})
        if (!who.empty()) sddl += L"(A;" + flags + L";FA;;;" + who + L")";
    return sddl;
}

bool IsAccount(PSID sid, const std::wstring& accountSid) {
    wchar_t* text = nullptr;
    if (accountSid.empty() || !::ConvertSidToStringSidW(sid, &text)) return false;
    const UniqueLocal<wchar_t> owned(text);
    return _wcsicmp(text, accountSid.c_str()) == 0;
}

bool IsOurs(PSID sid, const std::wstring& accountSid) {
    return sid && (::IsWellKnownSid(sid, WinLocalSystemSid) ||
                   ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsAccount(sid, accountSid));
}

}  // namespace

UniqueSecurityDescriptor AdminOwnedDescriptor(bool folder, const std::wstring& accountSid) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(Sddl(folder, accountSid).c_str(),
                                                                SDDL_REVISION_1, &descriptor, nullptr))
        return {};
    return UniqueSecurityDescriptor(descriptor);
}

std::wstring DescriptorText(void* descriptor) {
    wchar_t* text = nullptr;
    if (!descriptor || !::ConvertSecurityDescriptorToStringSecurityDescriptorW(
                           descriptor, SDDL_REVISION_1,
                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr))
        return {};
    const UniqueLocal<wchar_t> owned(text);
    return text;
}

bool OnlyAdminsControl(HANDLE handle, const std::wstring& accountSid) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                          &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const UniqueSecurityDescriptor owned(descriptor);
    // No DACL at all lets everyone do everything.
    if (!IsOurs(owner, accountSid) || !dacl) return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;  // denials take nothing away from us
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        // Reading is no one else's business either.
        if (allowed->Mask && !IsOurs(sid, accountSid)) return false;
    }
    return true;
}

DWORD TakeBackForAdmins(HANDLE handle, bool folder, const std::wstring& accountSid) {
    const UniqueSecurityDescriptor wanted = AdminOwnedDescriptor(folder, accountSid);
    if (!wanted) return ::GetLastError();
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorOwner(wanted.get(), &owner, &defaulted) ||
        !::GetSecurityDescriptorDacl(wanted.get(), &present, &dacl, &defaulted))
        return ::GetLastError();
    return ::SetSecurityInfo(
        handle, SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        owner, nullptr, dacl, nullptr);
}

std::wstring RegistryKeyDaclText(const std::wstring& path) {
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, READ_CONTROL | KEY_WOW64_64KEY,
                        key.put()) != ERROR_SUCCESS)
        return {};
    std::vector<BYTE> sd;
    if (GrownBytes(sd, [&](BYTE* buffer, DWORD& size) {
            return static_cast<DWORD>(
                ::RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, buffer, &size));
        }) != ERROR_SUCCESS)
        return {};
    wchar_t* text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            sd.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        return {};
    const UniqueLocal<wchar_t> owned(text);
    return text;
}

std::wstring ProcessAccountSid() {
    UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    std::vector<BYTE> user;
    if (GrownBytes(user, [&](BYTE* buffer, DWORD& size) {
            return ::GetTokenInformation(token.get(), TokenUser, buffer, size, &size)
                       ? static_cast<DWORD>(ERROR_SUCCESS)
                       : ::GetLastError();
        }) != ERROR_SUCCESS)
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    if (::IsWellKnownSid(sid, WinLocalSystemSid)) return {};
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return {};
    const UniqueLocal<wchar_t> owned(text);
    return text;
}

}  // namespace plat
