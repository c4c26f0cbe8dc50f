// The service's account the package was given (ACCOUNT, ACCOUNTPASSWORD),
// applied once the service is registered and its logon stored, before it is
// started, through the one change the switches and the window make
// (ApplyServiceAccount: the right to log on as a service, the DACLs, the
// registration's account):
//
// - SetAccount (deferred): its action data is "INSTANCE"install folder"
//   ACCOUNT"PASSWORD" (a hidden property, the action's target hidden); the
//   password stays in memory, never on a command line or in a log.
// - RestoreAccount (rollback, before it): the account the service ran as
//   before the install (NoteServiceState's SERVICE1CACCOUNT), put back. A
//   service registered by this install has none: its registration goes with
//   the rollback. A user's account cannot be put back without its password,
//   which the package never knew: that is said in the log.
//
// What only Windows enforces (the account, the right, the DACLs): Wine
// stores the registration's account as given and runs every service as its
// one Unix user.

#include "installer/ActionGuard.h"
#include "shared/LogonStore.h"
#include "shared/ServiceAccountChange.h"
#include "shared/ServiceIdentity.h"

namespace {

struct Target {
    std::wstring Service, LogonKey, Settings;
};

Target TargetOf(std::wstring instance, std::wstring folder) {
    if (!InstanceNameRefusal(instance).empty()) instance.clear();
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    const ServiceIdentity identity(instance);
    return {identity.ServiceName(), identity.LogonKeyPath(), folder + identity.SettingsFileName()};
}

AccountEnvironment EnvironmentOf(const Target& target) {
    AccountEnvironment env;
    env.logonKeyPath = target.LogonKey;
    env.settingsPath = target.Settings;
    return env;
}

UINT Set(MSIHANDLE install) {
    std::vector<std::wstring> fields = package::ActionDataFields(install, 4);
    std::wstring& password = fields[3];
    const Target target = TargetOf(fields[0], fields[1]);
    std::wstring refusal;
    try {
        refusal = ApplyServiceAccount(target.Service, fields[2], password, EnvironmentOf(target));
    } catch (...) {
        WipeSecret(password);
        throw;
    }
    WipeSecret(password);
    if (refusal.empty()) return ERROR_SUCCESS;
    package::Log(install, L"Параметр ACCOUNT не применён: " + refusal);
    return ERROR_INSTALL_FAILURE;
}

// The text ApplyServiceAccount takes for an account it reported.
std::wstring TextOf(const ServiceAccount& account) {
    switch (account.Kind) {
        case AccountKind::LocalSystem: return L"LocalSystem";
        case AccountKind::Virtual: return L"virtual";
        default: return account.Name;
    }
}

UINT Restore(MSIHANDLE install) {
    const std::vector<std::wstring> fields = package::ActionDataFields(install, 3);
    if (fields[2].empty()) return ERROR_SUCCESS;
    const Target target = TargetOf(fields[0], fields[1]);
    const ServiceAccount before = AccountFromObjectName(fields[2]);
    if (before.NeedsPassword()) {
        package::Log(install, L"Учётная запись службы " + target.Service + L" (" + before.Name +
                                  L") не возвращена: её пароль пакету неизвестен. Верните её "
                                  L"командой Service.exe /account.");
        return ERROR_SUCCESS;
    }
    if (const std::wstring refusal = ApplyServiceAccount(target.Service, TextOf(before), L"",
                                                         EnvironmentOf(target));
        !refusal.empty())
        package::Log(install,
                     L"Учётная запись службы " + target.Service + L" не возвращена: " + refusal);
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall SetAccount(MSIHANDLE install) {
    return package::GuardAction(install, L"SetAccount", [&] { return Set(install); });
}

extern "C" __declspec(dllexport) UINT __stdcall RestoreAccount(MSIHANDLE install) {
    return package::GuardAction(install, L"RestoreAccount", [&] { return Restore(install); });
}
