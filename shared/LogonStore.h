#pragma once
// The infobase logon the service gives the 1C client (/N and /P). The
// password is a secret: never logged, never shown back, never stored in the
// clear. Both programs set it (Service.exe switch, the settings window);
// the service reads it once per start.

#include <string>

struct InfobaseLogon {
    std::wstring User = L"ServiceAdmin";
    std::wstring Password;  // no built-in value
};

// Never fails: a missing store gives the defaults.
InfobaseLogon LoadLogon();
// Raises plat::Error when the store cannot be written.
void SaveLogon(const InfobaseLogon& logon);

// Overwrites a secret's characters before it is let go.
void WipeSecret(std::wstring& secret) noexcept;
