/*
 * Loads and saves the main settings and controls who may read the file holding them. Saving goes
 * through SettingsIni, which derives the owning service from the file's name, looks up that
 * service's account and builds the access list from its SID. ShareSettingsFile applies the same
 * access list to an existing file when the account changes, so both ways lead to the same rights.
 */
#include "shared/ServiceSettings.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "shared/ServiceAccount.h"
#include "platform/Paths.h"
#include "shared/ServiceIdentity.h"
#include "shared/SettingsFile.h"

std::wstring SettingsFilePath() { return plat::ExeFolder() + ThisInstance().SettingsFileName(); }

std::wstring SettingsFilePathOr(const std::wstring& given) {
    return given.empty() ? SettingsFilePath() : given;
}

ServiceSettings LoadSettings() { return LoadSettings(SettingsFilePath()); }

ServiceSettings LoadSettings(const std::wstring& iniPath) {
    const plat::IniFile ini(iniPath);
    ServiceSettings s;
    s.BasePath = ReadText(ini, settings::BasePath);
    s.BinPath = ReadText(ini, settings::BinPath);
    s.SQL = ReadFlag(ini, settings::SQL);
    s.SQLServ = ReadText(ini, settings::SQLServ);
    s.DBServ = ReadText(ini, settings::DBServ);
    s.WMClose = ReadFlag(ini, settings::WMClose);
    return s;
}

void SaveSettings(const ServiceSettings& settings) { SaveSettings(settings, SettingsFilePath()); }

void SaveSettings(const ServiceSettings& s, const std::wstring& iniPath) {
    // One replacement of the whole file: the service, reading it as it
    // starts, finds the old settings or the new ones, never a mix or none.
    SettingsIni(iniPath).WriteStrings({
        EntryOf(settings::BasePath, s.BasePath),
        EntryOf(settings::BinPath, s.BinPath),
        EntryOf(settings::SQLServ, s.SQLServ),
        EntryOf(settings::DBServ, s.DBServ),
        EntryOf(settings::SQL, s.SQL),
        EntryOf(settings::WMClose, s.WMClose),
    });
}

std::wstring SettingsFileSddl(const std::wstring& accountSid) {
    // No owner named: the writer owns it, as an administrator who is not
    // elevated could not make Administrators the owner.
    std::wstring sddl = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";
    // An empty SID adds no entry, since one without a SID would make the whole string invalid;
    // SYSTEM and Administrators then remain the only readers. The account gets read access, not
    // write.
    if (!accountSid.empty()) sddl += L"(A;;FR;;;" + accountSid + L")";
    return sddl;
}

namespace {

// The service whose settings file this is, by the file's name: "Service.ini"
// the default instance's, "Service.NAME.ini" the instance NAME's.
std::wstring ServiceOfFile(const std::wstring& iniPath) {
    const size_t slash = iniPath.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? iniPath : iniPath.substr(slash + 1);
    const std::wstring prefix = L"Service.", suffix = L".ini";
    // The strict comparison leaves at least one character for the instance name. "Service.ini" has
    // 11 characters against 12 for prefix and suffix, which would share its one dot, so it falls
    // through to the default instance; "Service.A.ini" has 13 and yields "A".
    if (name.size() > prefix.size() + suffix.size() &&
        plat::EqualsNoCase(name.substr(0, prefix.size()), prefix) &&
        plat::EqualsNoCase(name.substr(name.size() - suffix.size()), suffix)) {
        const std::wstring instance = name.substr(prefix.size(),
                                                  name.size() - prefix.size() - suffix.size());
        // A middle part that is refused as an instance name is treated like any other file name:
        // the default instance's service is used.
        if (InstanceNameRefusal(instance).empty()) return ServiceIdentity(instance).ServiceName();
    }
    return ServiceIdentity().ServiceName();
}

}  // namespace

plat::IniFile SettingsIni(const std::wstring& iniPath) {
    return plat::IniFile(iniPath, SettingsFileSddl(InstalledAccountSid(ServiceOfFile(iniPath))));
}

bool ShareSettingsFile(const std::wstring& iniPath, const std::wstring& accountSid) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(iniPath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    // The descriptor is allocated by the system call and must be freed on every return below.
    const plat::UniqueLocal<void> owned(sd);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // Without the protected flag the file still takes entries from its folder, so its access list
    // is not replaced.
    if (!::GetSecurityDescriptorControl(sd, &control, &revision) || !(control & SE_DACL_PROTECTED))
        return false;
    plat::UniqueLocal<void> wanted;
    plat::Win32Check(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                         SettingsFileSddl(accountSid).c_str(), SDDL_REVISION_1, wanted.put(), nullptr),
                     L"ConvertStringSecurityDescriptorToSecurityDescriptorW");
    // This will point into the memory held by wanted, which must therefore outlive the
    // SetNamedSecurityInfoW call.
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    plat::Win32Check(::GetSecurityDescriptorDacl(wanted.get(), &present, &dacl, &defaulted),
                     L"GetSecurityDescriptorDacl");
    // The list is replaced whole, so an entry for the previous account disappears. The protected
    // flag keeps the folder's entries out and lets the next account change pass the check above.
    plat::StatusCheck(static_cast<LONG>(::SetNamedSecurityInfoW(
                          const_cast<wchar_t*>(iniPath.c_str()), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                          nullptr, dacl, nullptr)),
                      L"SetNamedSecurityInfoW");
    return true;
}
