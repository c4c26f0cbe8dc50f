#pragma once
// "Service.exe /windows [/instance NAME]": what the hidden client shows now.
// The client's windows live on the service's own window station and desktop
// (in session 0 on Windows, where no one logged on can see or reach them), so
// the running service itself lists them and saves a picture of each beside
// its log: the switch asks it by a control of the service's own and prints
// the answer it leaves in the client's status record (HealthRecord.h).
// Sending that control needs the right SERVICE_USER_DEFINED_CONTROL on the
// service, which by default only administrators and the system have (Windows
// enforces it; Wine's service manager lets any caller of the prefix send it).

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "service/HealthRecord.h"

// The service's own control that asks for the list.
constexpr DWORD kWindowsControl = 200;

bool HasWindowsSwitch(const std::vector<std::wstring>& args);

// Where the switch asks and reads; the defaults are the service manager and
// the registry, tests give their own.
struct WindowsSources {
    // Sends the control: NO_ERROR or the system's code.
    std::function<DWORD(const std::wstring& serviceName)> ask;
    std::function<bool(const std::wstring& serviceName, WindowsAnswer& answer)> read;
    // Starts watching the record for a change and gives the wait for it:
    // up to `ms`, false when nothing changed. Each wait watches again before
    // it returns, so a change just after it is not missed by the next one.
    std::function<std::function<bool(DWORD ms)>(const std::wstring& serviceName)> watch;
    // How long the answer is waited for (each window may take the service a
    // couple of seconds to print).
    DWORD answerWithinMs = 30000;
};
WindowsSources SystemWindowsSources();

// The text to print and the exit code: 0 the list (perhaps of no window), 1
// the service does not run, refused the request or did not answer in time.
int DescribeWindows(const std::wstring& serviceName, const WindowsSources& sources, std::wstring& text);
