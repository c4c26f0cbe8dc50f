#pragma once
// The client's status as the running service keeps it for
// "Service.exe /status": in the registry under the service's own key
// (HKLM\SYSTEM\CurrentControlSet\Services\<name>\Health), which only
// administrators and the system can write and every user can read (the
// rights it inherits from the service keys). The service's process id goes
// with it, so a record left by a service that died is known for what it is.

#include <windows.h>

#include <string>
#include <vector>

struct ClientStatus {
    DWORD servicePid = 0;
    DWORD clientPid = 0;   // 0: no client runs
    std::wstring since;    // local time of the client's launch, "yyyy.mm.dd hh:nn:ss"
    DWORD relaunches = 0;  // launches of the client after the first, in this service run
    std::wstring window;   // the caption of a window it shows, empty: none
    bool notAnswering = false;
};

// Writes the record of the service `serviceName`; does nothing when the
// service is not registered (a test run without one) or the key refuses.
void PublishClientStatus(const std::wstring& serviceName, const ClientStatus& status);

// Reads it; false when there is none.
bool ReadClientStatus(const std::wstring& serviceName, ClientStatus& status);

// Removes it (at the service's stop).
void ClearClientStatus(const std::wstring& serviceName);

// The answer to "Service.exe /windows": how many requests the running service
// has answered, and the last answer's lines (one per window of the client),
// kept in the same record.
struct WindowsAnswer {
    DWORD answered = 0;
    std::vector<std::wstring> lines;
};
void PublishWindowsAnswer(const std::wstring& serviceName, const WindowsAnswer& answer);
bool ReadWindowsAnswer(const std::wstring& serviceName, WindowsAnswer& answer);

// The record's key opened for reading and for notifications of its change
// (RegNotifyChangeKeyValue); null when there is none.
HKEY OpenClientStatusKey(const std::wstring& serviceName);
