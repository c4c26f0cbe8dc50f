#pragma once
// The account the service runs as, as an administrator names it on a command
// line or in the window, and as the service manager stores it (ObjectName).
// LocalSystem stays the default. The others:
// - "virtual": the service's own virtual account, "NT SERVICE\<service name>";
// - a group-managed account "DOMAIN\name$": its password is the domain's;
// - a user "DOMAIN\user" or ".\user" (a local one): its password is asked
//   for, never taken from a command line, never logged, never stored by us
//   (the service manager keeps it as an LSA secret).
//
// Accounts, their rights and what a DACL lets them do only Windows enforces:
// Wine runs every service as the prefix's one Unix user.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class AccountKind { LocalSystem, Virtual, Managed, User };

struct ServiceAccount {
    AccountKind Kind = AccountKind::LocalSystem;
    // As the service manager takes and stores it: "LocalSystem",
    // "NT SERVICE\Service1C", "DOMAIN\name$", ".\user".
    std::wstring Name = L"LocalSystem";

    bool NeedsPassword() const { return Kind == AccountKind::User; }
    bool IsLocalSystem() const { return Kind == AccountKind::LocalSystem; }
};

// What the administrator typed, for the service `serviceName`. Empty and the
// account set, or why the text names no account we can run as (Russian, a
// whole sentence): no backslash ("ДОМЕН\имя" or ".\имя" is asked for), an
// empty part, a character no account name has.
std::wstring ParseServiceAccount(std::wstring_view text, const std::wstring& serviceName,
                                 ServiceAccount& account);

// The account a registration's ObjectName names (empty or "LocalSystem" and
// its other spellings: LocalSystem).
ServiceAccount AccountFromObjectName(const std::wstring& objectName);

// The text a person reads in a line of /check or the window: "LocalSystem",
// "виртуальная учётная запись NT SERVICE\Service1C", ...
std::wstring DescribeAccount(const ServiceAccount& account);

// The account's SID in its text form ("S-1-5-18"), or empty when the name
// does not resolve. LocalSystem is S-1-5-18; a virtual account's SID is
// derived from the service's name as the system derives it (so it resolves
// before the service is registered, when LookupAccountNameW would not know
// it yet); the others are looked up with LookupAccountNameW (".\" as this
// computer's name). Raises plat::Error only when the system cannot hash.
std::wstring ResolveAccountSid(const ServiceAccount& account);

// "S-1-5-80-..." of "NT SERVICE\<serviceName>".
std::wstring VirtualAccountSid(const std::wstring& serviceName);

// The account the installed service `serviceName` runs as (its ObjectName
// read back); nothing when it is not installed or cannot be read.
std::optional<ServiceAccount> InstalledAccount(const std::wstring& serviceName);

// Its SID, empty for LocalSystem, a service not installed, or an account
// that does not resolve: whom the service's own entries are made for.
std::wstring InstalledAccountSid(const std::wstring& serviceName);
