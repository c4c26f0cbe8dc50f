#include "platform/AdminOwned.h"

#include <aclapi.h>
#include <sddl.h>

namespace plat {

namespace {

// Full control for SYSTEM and Administrators, read for Users; "OICI" hands
// the entries down to the files and folders made inside.
constexpr wchar_t kFolderSddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)";
constexpr wchar_t kFileSddl[] = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)";

// Rights that let their holder change the entry or who controls it.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                      FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                      WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

bool IsAdminOrSystem(PSID sid) {
    return sid && (::IsWellKnownSid(sid, WinLocalSystemSid) ||
                   ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid));
}

}  // namespace

UniqueSecurityDescriptor AdminOwnedDescriptor(bool folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(folder ? kFolderSddl : kFileSddl,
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

bool OnlyAdminsControl(HANDLE handle) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                          &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const UniqueSecurityDescriptor owned(descriptor);
    // No DACL at all lets everyone do everything.
    if (!IsAdminOrSystem(owner) || !dacl) return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;  // denials take nothing away from us
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((allowed->Mask & kChangeRights) && !IsAdminOrSystem(sid)) return false;
    }
    return true;
}

DWORD TakeBackForAdmins(HANDLE handle, bool folder) {
    const UniqueSecurityDescriptor wanted = AdminOwnedDescriptor(folder);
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

}  // namespace plat
