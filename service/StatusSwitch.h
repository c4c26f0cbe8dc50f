#pragma once
// "Service.exe /status [/instance NAME]" for monitoring scripts: one line on
// standard output and an exit code (kStatus...). The state and the service's
// process id come from the service manager, the client's status from the
// record the running service keeps (HealthRecord.h); a record whose service
// process id is not the running one's is a dead service's and is not read.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "service/HealthRecord.h"

constexpr int kStatusHealthy = 0;     // running, the client answers and shows no window
constexpr int kStatusNotRunning = 1;  // not installed or not running
constexpr int kStatusNoClient = 2;    // running with no client
constexpr int kStatusBlocked = 3;     // running, the client shows a window or does not answer

bool HasStatusSwitch(const std::vector<std::wstring>& args);

// "работает", "приостановлена"... as /status and /restart say a state.
const wchar_t* ServiceStateText(DWORD state);

// Where the switch looks; the defaults are the service manager and the
// registry, tests give their own.
struct StatusSources {
    // False when the service is not installed (or cannot be queried).
    std::function<bool(const std::wstring& serviceName, SERVICE_STATUS_PROCESS& status)> query;
    std::function<bool(const std::wstring& serviceName, ClientStatus& status)> record;
};
StatusSources SystemStatusSources();

// The line and the exit code for the service `serviceName`.
int DescribeStatus(const std::wstring& serviceName, const StatusSources& sources, std::wstring& line);
