#pragma once
// Where the service writes its log, recorded by the service itself at each
// start: under another account its temporary folder, and so its log folder,
// is that account's, which no one else can work out. The record lives
// beside the health record under the service's own key
// (HKLM\SYSTEM\CurrentControlSet\Services\<name>\LogFolder, value "Folder"),
// whose DACL lets only SYSTEM, Administrators and the service's account
// write it; the window's "Log Folder...", /status and /check read it.
//
// Only Windows enforces the key's DACL; Wine stores it (RegGetKeySecurity
// reads it back) but lets anyone write.

#include <string>

// Makes the key for the service's account (its SID; empty: LocalSystem
// alone, with Administrators) and keeps what it holds. Run by an
// administrator (/install, /account): a service under an account of its own
// could not make it. Raises plat::Error when the service's key refuses or
// is not there (the service is not registered).
void PrepareLogFolderRecord(const std::wstring& serviceName, const std::wstring& accountSid);

// The running service records `folder`; quiet when it cannot (no key and no
// right to make one).
void RecordLogFolder(const std::wstring& serviceName, const std::wstring& folder);

// The folder recorded, empty when none is.
std::wstring RecordedLogFolder(const std::wstring& serviceName);

// Where `instance`'s service writes its log: the folder recorded, or, before
// its first start, the one it has under LocalSystem (the system's temporary
// folder + ServiceIdentity::LogFolderName).
class ServiceIdentity;
std::wstring ServiceLogFolder(const ServiceIdentity& instance);
std::wstring LocalSystemLogFolder(const ServiceIdentity& instance);

// The record's key's DACL in SDDL (tests and /check), empty when there is none.
std::wstring LogFolderRecordSecurity(const std::wstring& serviceName);
