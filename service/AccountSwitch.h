#pragma once
// "Service.exe /account ACCOUNT [/instance NAME]": the account an installed
// service runs as, from its next start; and "/install [/silent] /account
// ACCOUNT", the same for the registration just made. ACCOUNT is
// LocalSystem, virtual, DOMAIN\name$ or DOMAIN\user (.\user): see
// shared/ServiceAccount.h. A user's password is read as /logon reads one
// (standard input, or the console's prompt without echo), never from the
// command line. A name that does not resolve is refused (exit 2) before
// anything is registered or changed.

#include <optional>
#include <string>
#include <vector>

#include "service/LogonSwitch.h"
#include "shared/ServiceAccountChange.h"

// True when the arguments hold "/account" or "-account" (any case).
bool HasAccountSwitch(const std::vector<std::wstring>& args);

// For /install /account: the account chosen and its password read, before
// the registration is made. 0 and `choice` set, or the exit code (2 wrong
// use or a name that does not resolve, 1 no password) with why said
// through `io`.
int PrepareInstallAccount(const std::vector<std::wstring>& args, const LogonIo& io,
                          const std::wstring& serviceName, AccountChoice& choice,
                          const AccountEnvironment& env = {});

// "/account ACCOUNT" alone, on the installed service `serviceName`. 0
// applied, 1 not installed or refused by the system, 2 wrong use or a name
// that does not resolve.
int RunAccountSwitch(const std::vector<std::wstring>& args, const LogonIo& io,
                     const std::wstring& serviceName, const AccountEnvironment& env = {});
