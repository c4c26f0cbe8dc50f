// CheckProperties (immediate, before anything on the machine changes): a
// public property that the install would refuse or could not honour later in
// the script fails the install here, with the reason in the installer's log.
// The rules are those of "/settings" (GivenSettingRefusal), for every key of
// the settings schema; DEPENDONSERVICE no start order on the service itself
// or in a circle (FolderCircularDependencyRefusal, as /settings and /install
// check it), and its services must exist; INSTANCE a name as "/instance"
// takes it; INFOBASEUSER and
// INFOBASEPASSWORD what "/logon" takes; ACCOUNT an account that resolves
// (ChooseAccount, as /account takes it), ACCOUNTPASSWORD only for a user's;
// START 0 or 1. The client's arguments
// are read as the package has always taken them (PropertyValue.h). An empty
// property is a setting not given. The value itself is never logged (the
// installer's log is read by more people than the settings), save the name
// of a service DEPENDONSERVICE waits for and that does not exist.

#include "installer/ActionGuard.h"
#include "installer/PropertyValue.h"
#include "shared/LogonStore.h"
#include "shared/LogonValueCheck.h"
#include "shared/ServiceAccountChange.h"
#include "shared/ServiceIdentity.h"
#include "shared/ServiceOptions.h"
#include "shared/SettingRefusal.h"
#include "shared/SettingsFile.h"
#include "shared/StartOrderCheck.h"

namespace {

// A start order on the service itself or in a circle, before whether its
// services exist: on a first install the service itself does not exist yet,
// and the circle is the real cause.
std::wstring CircleRefusal(MSIHANDLE install, const std::wstring& instance, const std::wstring& value) {
    // The folder is resolved only later (CostFinalize): here it is known when
    // given on the command line or kept by the installation's record;
    // Service.exe /settings checks the folder's circles again before it writes.
    const std::wstring service = ServiceIdentity(instance).ServiceName();
    std::wstring folder = package::GetProperty(install, L"INSTALLFOLDER");
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    if (!folder.empty())
        return FolderCircularDependencyRefusal(folder, service, SplitServiceNames(value));
    return CircularDependencyRefusal(service, SplitServiceNames(value),
                                     [](const std::wstring&) { return std::vector<std::wstring>{}; });
}

std::wstring PropertyRefusal(MSIHANDLE install, const std::wstring& instance, const Setting& setting,
                             const std::wstring& value) {
    if (setting.Kind == SettingKind::Arguments) {
        bool escaped = false;
        const std::wstring text = package::ArgumentsFromProperty(value, escaped);
        if (!escaped) return L"каждая кавычка пишется как \\\"";
        return SettingValueRefusal(setting, text);
    }
    if (&setting == &settings::DependOnService && SettingValueRefusal(setting, value).empty())
        if (std::wstring why = CircleRefusal(install, instance, value); !why.empty()) return why;
    // DEPENDONSERVICE's services known here, before the registration's own
    // check, which would fail late in the script.
    return GivenSettingRefusal(setting, value, SystemMissingServiceLookup());
}

// The logon's refusals are whole sentences; in the log's line they follow a colon.
std::wstring Clause(std::wstring sentence) {
    if (!sentence.empty() && sentence.back() == L'.') sentence.pop_back();
    if (!sentence.empty()) ::CharLowerBuffW(sentence.data(), 1);
    return sentence;
}

UINT CheckAll(MSIHANDLE install) {
    UINT result = ERROR_SUCCESS;
    auto refuse = [&](const wchar_t* property, const std::wstring& why) {
        package::Log(install, L"Параметр " + std::wstring(property) + L" не принят: " + why +
                                  L". Ничего не изменено.");
        result = ERROR_INSTALL_FAILURE;
    };
    const std::wstring instance = package::GetProperty(install, L"INSTANCE");
    const bool instanceRefused = !instance.empty() && !InstanceNameRefusal(instance).empty();
    if (instanceRefused) refuse(L"INSTANCE", InstanceNameRefusal(instance));
    for (const Setting* p : settings::kAllSettings) {
        const std::wstring value = package::GetProperty(install, p->Property);
        if (value.empty()) continue;
        // A start order is the instance's: with a wrong name, there is none to check.
        if (instanceRefused && p == &settings::DependOnService) continue;
        if (const std::wstring why = PropertyRefusal(install, instance, *p, value); !why.empty())
            refuse(p->Property, why);
    }
    if (const std::wstring start = package::GetProperty(install, L"START");
        !start.empty() && start != L"0" && start != L"1")
        refuse(L"START", L"ожидается 0 или 1");

    // Hidden properties: the refusal names the rule, never a part of the value.
    std::wstring user = package::GetProperty(install, L"INFOBASEUSER");
    std::wstring password = package::GetProperty(install, L"INFOBASEPASSWORD");
    if (!password.empty() && user.empty()) refuse(L"INFOBASEPASSWORD", L"задан без INFOBASEUSER");
    if (!user.empty())
        if (const std::wstring why = LogonValueRefusal(LogonField::User, user); !why.empty())
            refuse(L"INFOBASEUSER", Clause(why));
    if (!password.empty())
        if (const std::wstring why = LogonValueRefusal(LogonField::Password, password); !why.empty())
            refuse(L"INFOBASEPASSWORD", Clause(why));
    WipeSecret(password);

    const std::wstring account = package::GetProperty(install, L"ACCOUNT");
    std::wstring accountPassword = package::GetProperty(install, L"ACCOUNTPASSWORD");
    AccountChoice choice;
    if (!account.empty() && !instanceRefused)
        if (const std::wstring why = ChooseAccount(account, ServiceIdentity(instance).ServiceName(),
                                                   choice);
            !why.empty())
            refuse(L"ACCOUNT", Clause(why));
    if (!accountPassword.empty() && (account.empty() || !choice.Account.NeedsPassword()))
        refuse(L"ACCOUNTPASSWORD", L"задан без учётной записи пользователя в ACCOUNT");
    WipeSecret(accountPassword);
    return result;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall CheckProperties(MSIHANDLE install) {
    return package::GuardAction(install, L"CheckProperties", [&] { return CheckAll(install); });
}
