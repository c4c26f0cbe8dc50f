#pragma once
// "Service.exe /restart [/instance NAME]": asks the running service to close
// its client in order and launch it again, through a control of the
// service's own (kRestartControl), and waits until the new client runs.
// Only a caller allowed to control the service gets through: the system
// checks the right SERVICE_USER_DEFINED_CONTROL on it.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "service/HealthRecord.h"

// The service's own control code: restart the client.
constexpr DWORD kRestartControl = 128;

constexpr int kRestartDone = 0;        // the new client runs
constexpr int kRestartNotRunning = 1;  // not installed, not running, refused, or no new client in time
constexpr int kRestartWrongSwitches = 2;

// What may go beside it (only /instance NAME) is CommandLineRefusal's to say.
bool HasRestartSwitch(const std::vector<std::wstring>& args);

// Where the switch reaches; the defaults are the service manager and the
// status record, tests give their own.
struct RestartSources {
    // False when the service is not installed (or cannot be queried).
    std::function<bool(const std::wstring& serviceName, SERVICE_STATUS_PROCESS& status)> query;
    // Sends kRestartControl; NO_ERROR or the system's error.
    std::function<DWORD(const std::wstring& serviceName)> control;
    std::function<bool(const std::wstring& serviceName, ClientStatus& status)> record;
    // Begins to watch the status record; the waiter it gives returns when
    // the record may have changed since (or since its last return), or after `ms`.
    std::function<std::function<void(DWORD ms)>(const std::wstring& serviceName)> watch;
    std::function<ULONGLONG()> nowMs;
};
RestartSources SystemRestartSources();

// The longest the switch waits for the new client: the stop limit with its
// margin, then the launch.
DWORD RestartWaitLimitMs(DWORD stopTimeoutSec);

// The line and the exit code for the service `serviceName`.
int RunRestart(const std::wstring& serviceName, DWORD limitMs, const RestartSources& sources,
               std::wstring& line);
