#pragma once
// "Учётная запись службы..." of the settings window's system menu: the
// account the instance's service runs as, the choice of LocalSystem, its
// virtual account, a group-managed account or a user (with a password box),
// applied through ApplyServiceAccount (shared/ServiceAccountChange.h), the
// same code as "Service.exe /account". The password is kept in the box and
// in memory only, and wiped once applied.
//
// The program's resources must hold the template: its resource script
// includes "settings/AccountDialog.rc".

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "shared/ServiceAccount.h"

struct AccountDialogEnvironment {
    std::wstring serviceName;
    // The account it runs as; nothing: not installed (the dialog then only shows).
    std::function<std::optional<ServiceAccount>()> current;
    // Applies the name as typed and the password: empty, or why not (shown,
    // the dialog stays open). Raises plat::Error when the system refuses.
    std::function<std::wstring(const std::wstring& account, const std::wstring& password)> apply;

    // The real ones for the service `serviceName`.
    static AccountDialogEnvironment System(const std::wstring& serviceName);
};

// Shows the dialog; true when an account was applied.
bool RunAccountDialog(HWND owner, const AccountDialogEnvironment& env);
