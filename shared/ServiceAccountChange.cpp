#include "shared/ServiceAccountChange.h"

#include "platform/ServiceManager.h"
#include "shared/LogFolderRecord.h"
#include "shared/LogonStore.h"
#include "shared/ServiceIdentity.h"
#include "shared/ServiceSettings.h"

namespace {

void SetObjectName(const std::wstring& serviceName, const std::wstring& objectName,
                   const wchar_t* password) {
    const plat::OpenedService service = plat::ServiceManager::Connect().Open(serviceName,
                                                                             SERVICE_CHANGE_CONFIG);
    plat::ServiceConfigChange change;
    change.account = objectName;
    change.password = password;
    service.Change(change);
}

// What ChangeServiceConfigW is given as the password: an empty one for
// LocalSystem (the system keeps none), none for a virtual or group-managed
// account (the system knows theirs), the user's own.
const wchar_t* PasswordFor(const AccountChoice& choice) {
    switch (choice.Account.Kind) {
        case AccountKind::LocalSystem: return L"";
        case AccountKind::User: return choice.Password.c_str();
        default: return nullptr;
    }
}

}  // namespace

std::wstring ChooseAccount(const std::wstring& text, const std::wstring& serviceName,
                           AccountChoice& choice, const AccountEnvironment& env) {
    AccountChoice chosen;
    if (std::wstring refusal = ParseServiceAccount(text, serviceName, chosen.Account); !refusal.empty())
        return refusal;
    if (!chosen.Account.IsLocalSystem()) {
        chosen.Sid = env.resolve(chosen.Account);
        if (chosen.Sid.empty())
            return L"Учётная запись \"" + chosen.Account.Name +
                   L"\" не найдена на этом компьютере или в домене: служба не изменена.";
    }
    choice = std::move(chosen);
    return {};
}

void ApplyAccountChoice(const std::wstring& serviceName, const AccountChoice& choice,
                        const AccountEnvironment& env) {
    plat::AccountRights& rights = env.rights ? *env.rights : plat::SystemAccountRights();
    const AccountKind kind = choice.Account.Kind;
    // A virtual account is given its logon by the service manager itself.
    if (kind == AccountKind::User || kind == AccountKind::Managed)
        rights.Grant(choice.Sid, plat::kServiceLogonRight);
    const std::wstring logonKey = env.logonKeyPath.empty() ? ThisInstance().LogonKeyPath()
                                                           : env.logonKeyPath;
    const std::wstring before = InstalledAccountSid(serviceName);
    const std::wstring settingsPath = SettingsFilePathOr(env.settingsPath);
    PrepareLogFolderRecord(serviceName, choice.Sid);
    try {
        ShareLogon(logonKey, choice.Sid);
        ShareSettingsFile(settingsPath, choice.Sid);
        if (env.setObjectName)
            env.setObjectName(serviceName, choice.Account.Name, PasswordFor(choice));
        else
            SetObjectName(serviceName, choice.Account.Name, PasswordFor(choice));
    } catch (...) {
        // The registration keeps its account: so do the DACLs.
        try {
            ShareLogon(logonKey, before);
            ShareSettingsFile(settingsPath, before);
            PrepareLogFolderRecord(serviceName, before);
        } catch (...) {
        }
        throw;
    }
}

std::wstring ApplyServiceAccount(const std::wstring& serviceName, const std::wstring& accountText,
                                 const std::wstring& password, const AccountEnvironment& env) {
    AccountChoice choice;
    if (std::wstring refusal = ChooseAccount(accountText, serviceName, choice, env); !refusal.empty())
        return refusal;
    if (choice.Account.NeedsPassword()) choice.Password = password;
    try {
        ApplyAccountChoice(serviceName, choice, env);
    } catch (...) {
        WipeSecret(choice.Password);
        throw;
    }
    WipeSecret(choice.Password);
    return {};
}
