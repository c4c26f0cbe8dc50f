// BackupSettings, RestoreSettings, DropSettingsBackup (deferred, rollback
// and commit): the settings file of the package's service (Service.ini, or
// the instance's Service.NAME.ini) as it was before the package wrote into
// it, put back when the install fails after that. Their action data is
// "INSTANCE;install folder" (an instance name holds no ';'). A file that
// cannot be put back is said in the log; the install's own result stands.

#include "installer/ActionGuard.h"
#include "platform/UniqueHandle.h"
#include "shared/ServiceIdentity.h"

namespace {

// Beside the settings file while an install runs; gone when it has ended either way.
constexpr wchar_t kBackupSuffix[] = L".install-backup";
// The file's absence before the install, so that a rollback removes what the install made.
constexpr wchar_t kNoneSuffix[] = L".install-none";

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The settings file of the package's service and its two companions.
struct SettingsFiles {
    std::wstring Folder, Settings, Backup, None;
};

SettingsFiles Settings(MSIHANDLE install) {
    const std::wstring data = package::GetProperty(install, L"CustomActionData");
    const size_t split = data.find(L';');
    std::wstring instance = split == std::wstring::npos ? L"" : data.substr(0, split);
    SettingsFiles files;
    files.Folder = split == std::wstring::npos ? data : data.substr(split + 1);
    if (!files.Folder.empty() && files.Folder.back() != L'\\') files.Folder += L'\\';
    // CheckProperties has refused a wrong name before the script; a name
    // that still is one never reaches a path.
    if (!InstanceNameRefusal(instance).empty()) instance.clear();
    files.Settings = files.Folder + ServiceIdentity(instance).SettingsFileName();
    files.Backup = files.Settings + kBackupSuffix;
    files.None = files.Settings + kNoneSuffix;
    return files;
}

UINT Backup(MSIHANDLE install) {
    const SettingsFiles files = Settings(install);
    ::DeleteFileW(files.Backup.c_str());
    ::DeleteFileW(files.None.c_str());
    if (!Exists(files.Settings)) {
        // The folder may not exist yet on a first install (CreateFolders made it, or will).
        ::CreateDirectoryW(files.Folder.c_str(), nullptr);
        const plat::UniqueFile marker(
            ::CreateFileW(files.None.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        if (!marker) {
            package::LogLastError(install, L"CreateFileW", files.None);
            return ERROR_INSTALL_FAILURE;
        }
        return ERROR_SUCCESS;
    }
    if (!::CopyFileW(files.Settings.c_str(), files.Backup.c_str(), FALSE)) {
        package::LogLastError(install, L"CopyFileW", files.Settings);
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}

UINT Restore(MSIHANDLE install) {
    const SettingsFiles files = Settings(install);
    if (Exists(files.Backup)) {
        if (!::MoveFileExW(files.Backup.c_str(), files.Settings.c_str(), MOVEFILE_REPLACE_EXISTING))
            package::LogLastError(install, L"MoveFileExW", files.Backup);
    } else if (Exists(files.None)) {
        if (Exists(files.Settings) && !::DeleteFileW(files.Settings.c_str()))
            package::LogLastError(install, L"DeleteFileW", files.Settings);
        ::DeleteFileW(files.None.c_str());
    }
    return ERROR_SUCCESS;
}

UINT Drop(MSIHANDLE install) {
    const SettingsFiles files = Settings(install);
    ::DeleteFileW(files.Backup.c_str());
    ::DeleteFileW(files.None.c_str());
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall BackupSettings(MSIHANDLE install) {
    return package::GuardAction(install, L"BackupSettings", [&] { return Backup(install); });
}

extern "C" __declspec(dllexport) UINT __stdcall RestoreSettings(MSIHANDLE install) {
    return package::GuardAction(install, L"RestoreSettings", [&] { return Restore(install); });
}

extern "C" __declspec(dllexport) UINT __stdcall DropSettingsBackup(MSIHANDLE install) {
    return package::GuardAction(install, L"DropSettingsBackup", [&] { return Drop(install); });
}
