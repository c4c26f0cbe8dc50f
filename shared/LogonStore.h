#pragma once
// The infobase logon the service gives the 1C client (/N and /P). The
// password is a secret: never logged, never shown back, never stored in the
// clear. Both programs set it (Service.exe switch, the settings window);
// the service reads it at every launch of the client (restarts included).
//
// It lives in HKLM\SOFTWARE\Service1C (a named instance's in a key of its
// own below it): value "User" (text) and value
// "Password" (the password encrypted with the system's data protection in
// machine scope, so the service under any account can decrypt it whoever set
// it). Machine scope lets any process of the machine decrypt the blob, so the
// key itself is the barrier: its DACL is protected and grants SYSTEM and
// Administrators, and read to the service's account when it is not
// LocalSystem, alone; set again on every save and at every change of the
// service's account.

#include <string>

// The store's two values under its key.
constexpr wchar_t kLogonUserValue[] = L"User";
constexpr wchar_t kLogonPasswordValue[] = L"Password";

struct InfobaseLogon {
    std::wstring User = L"ServiceAdmin";
    std::wstring Password;  // no built-in value
};

// The key under HKEY_LOCAL_MACHINE is the instance's (ServiceIdentity::LogonKeyPath):
// a named instance's lies below the default one's and is protected the same
// way. Tests pass a key of their own.

// The library that encrypts and decrypts the password. It is loaded from
// the system folder, only while a password is encrypted or decrypted and let
// go afterwards: neither program carries it, nor what it pulls in, for the
// rest of its run. Tests name one that is missing or lacks the calls.
constexpr wchar_t kCryptLibrary[] = L"crypt32.dll";

// The process's instance's logon (ThisInstance). Never fails: a missing store gives the defaults; a password that cannot be
// decrypted (a store copied from another machine, or the library cannot be
// loaded) gives an empty password.
InfobaseLogon LoadLogon();
InfobaseLogon LoadLogon(const std::wstring& keyPath, const wchar_t* cryptLibrary = kCryptLibrary);
// Raises plat::Error when the store cannot be written (not an administrator)
// or the password cannot be encrypted; in the latter case before anything of
// the store has changed. `readerSid`: the service's account when it is not
// LocalSystem, which may then read the key too (the first form asks the
// service manager which account the instance's service runs as).
void SaveLogon(const InfobaseLogon& logon);
void SaveLogon(const InfobaseLogon& logon, const std::wstring& keyPath,
               const wchar_t* cryptLibrary = kCryptLibrary, const std::wstring& readerSid = {});

// Gives the stored logon's key the DACL for `readerSid` (empty: LocalSystem
// alone, with Administrators), taking away the read of any account before.
// False when no logon is stored; raises plat::Error when the key refuses.
bool ShareLogon(const std::wstring& keyPath, const std::wstring& readerSid);

// The key's DACL in SDDL, empty when there is no key (for /check and tests).
std::wstring LogonKeySecurityText(const std::wstring& keyPath);

// Overwrite a secret's characters (or bytes, as read) before it is let go.
void WipeSecret(std::wstring& secret) noexcept;
void WipeSecret(std::string& secret) noexcept;
