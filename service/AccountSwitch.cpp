#include "service/AccountSwitch.h"

#include "platform/Error.h"
#include "platform/Text.h"
#include "shared/LogonStore.h"

namespace {

const wchar_t kUsage[] =
    L"Использование: Service.exe /account <учётная запись> [/instance <имя>]\r\n"
    L"         или: Service.exe /install [/silent] [/instance <имя>] /account <учётная запись>\r\n"
    L"Учётная запись: LocalSystem, virtual (NT SERVICE\\<служба>), ДОМЕН\\имя$ (управляемая) или "
    L"ДОМЕН\\пользователь (.\\пользователь); пароль пользователя вводится по запросу или подаётся "
    L"первой строкой стандартного ввода.\r\n";

// The account's name, and whether the rest are switches it goes with
// (`install`: /install and /silent). Empty with `name` set, or the refusal.
std::wstring AccountArgument(const std::vector<std::wstring>& args, bool install, std::wstring& name) {
    bool seen = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (plat::IsSwitch(args[i], L"account")) {
            if (seen) return L"Ключ /account указан дважды.";
            seen = true;
            if (i + 1 >= args.size() || args[i + 1].empty() || plat::IsSwitch(args[i + 1], L"install") ||
                plat::IsSwitch(args[i + 1], L"silent"))
                return L"Не указана учётная запись службы.";
            name = args[++i];
            continue;
        }
        if (install && (plat::IsSwitch(args[i], L"install") || plat::IsSwitch(args[i], L"silent")))
            continue;
        // Not repeated: what was typed here may be a password.
        return L"С ключом /account допускаются только /install, /silent и /instance; пароль в командной "
               L"строке не принимается.";
    }
    return {};
}

// The account chosen and, for a user, its password; 0 or the exit code.
int Choose(const std::vector<std::wstring>& args, bool install, const LogonIo& io,
           const std::wstring& serviceName, AccountChoice& choice, const AccountEnvironment& env) {
    std::wstring name;
    if (const std::wstring refusal = AccountArgument(args, install, name); !refusal.empty()) {
        SayLogonError(io, refusal + L"\r\n" + kUsage);
        return 2;
    }
    if (const std::wstring refusal = ChooseAccount(name, serviceName, choice, env); !refusal.empty()) {
        SayLogonError(io, refusal);
        return 2;
    }
    if (!choice.Account.NeedsPassword()) return 0;
    // No window: the logon dialog speaks of the infobase, not of Windows.
    LogonIo console = io;
    console.AskInWindow = nullptr;
    return ReadSwitchPassword(console, choice.Account.Name,
                              L"Service.exe /account " + choice.Account.Name, choice.Password);
}

}  // namespace

bool HasAccountSwitch(const std::vector<std::wstring>& args) {
    for (const std::wstring& arg : args)
        if (plat::IsSwitch(arg, L"account")) return true;
    return false;
}

int PrepareInstallAccount(const std::vector<std::wstring>& args, const LogonIo& io,
                          const std::wstring& serviceName, AccountChoice& choice,
                          const AccountEnvironment& env) {
    return Choose(args, true, io, serviceName, choice, env);
}

int RunAccountSwitch(const std::vector<std::wstring>& args, const LogonIo& io,
                     const std::wstring& serviceName, const AccountEnvironment& env) {
    AccountChoice choice;
    if (const int refused = Choose(args, false, io, serviceName, choice, env)) {
        WipeSecret(choice.Password);
        return refused;
    }
    int result = 0;
    if (!InstalledAccount(serviceName)) {
        SayLogonError(io, L"Служба " + serviceName +
                              L" не установлена: укажите учётную запись при установке (Service.exe "
                              L"/install /account ...).");
        result = 1;
    } else {
        try {
            ApplyAccountChoice(serviceName, choice, env);
            SayLogonMessage(io, L"Учётная запись службы " + serviceName + L": " +
                                    DescribeAccount(choice.Account) +
                                    L". Она вступит в силу при следующем запуске службы.");
        } catch (const std::exception& e) {
            SayLogonError(io, L"Учётная запись службы не изменена: " + plat::ErrorText(e));
            result = 1;
        }
    }
    WipeSecret(choice.Password);
    return result;
}
