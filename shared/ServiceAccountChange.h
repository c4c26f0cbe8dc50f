#pragma once
// Choosing the account a registered service runs as: the one way the
// switches (/account, /install /account), the window and the package do it.
// In order, so that a refusal leaves the server as it was:
// 1. the name is resolved to its SID (a name that does not resolve changes
//    nothing);
// 2. a named account (a user, a group-managed account) gets the right to log
//    on as a service;
// 3. the log folder's record, the stored infobase logon and a settings file
//    we wrote get the DACL for that account (readable by it, and by no
//    other user);
// 4. the registration's ObjectName and password (ChangeServiceConfigW: it
//    applies at the service's next start). When this last step is refused,
//    the DACLs of step 3 are put back for the account before.
// The password is passed in memory only: never on a command line, never
// logged, never stored by us (the service manager keeps it as an LSA
// secret).
//
// What only Windows enforces here (the account, the right, the DACLs): Wine
// stores an ObjectName as given and runs every service as its one Unix user.
// Tests see what is asked for through the environment.

#include <functional>
#include <string>

#include "platform/AccountRights.h"
#include "shared/ServiceAccount.h"

struct AccountEnvironment {
    std::function<std::wstring(const ServiceAccount&)> resolve = ResolveAccountSid;
    plat::AccountRights* rights = nullptr;  // null: the system's policy
    // ChangeServiceConfigW's account and password (null: keep none given).
    std::function<void(const std::wstring& serviceName, const std::wstring& objectName,
                       const wchar_t* password)>
        setObjectName;  // empty: through the service manager
    // The instance's logon key (ServiceIdentity::LogonKeyPath) and settings
    // file; empty: the process's instance's.
    std::wstring logonKeyPath;
    std::wstring settingsPath;
};

// An account resolved and, for a user, its password, ready to be applied.
struct AccountChoice {
    ServiceAccount Account;
    std::wstring Sid;       // empty for LocalSystem
    std::wstring Password;  // a user's only; wiped by the owner after use
};

// Parses and resolves `text` for `serviceName`: empty and `choice` set, or
// why it cannot be used (Russian, a whole sentence). The password is not
// asked for here.
std::wstring ChooseAccount(const std::wstring& text, const std::wstring& serviceName,
                           AccountChoice& choice, const AccountEnvironment& env = {});

// Steps 2 to 4 for a resolved choice. Raises plat::Error when a step is
// refused (the registration then keeps its account).
void ApplyAccountChoice(const std::wstring& serviceName, const AccountChoice& choice,
                        const AccountEnvironment& env = {});

// The whole change, from a name as typed and a password in memory (used only
// for a user; may be empty for the others): what the package and the window
// call. Empty when applied; else why not, and nothing was changed. Raises
// plat::Error when the system refuses a step.
std::wstring ApplyServiceAccount(const std::wstring& serviceName, const std::wstring& accountText,
                                 const std::wstring& password, const AccountEnvironment& env = {});
