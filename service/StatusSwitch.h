#pragma once
// "Service.exe /status [/instance NAME]" for monitoring scripts: one line on
// standard output and an exit code (kStatus...). The state and the service's
// process id come from the service manager, the client's status from the
// record the running service keeps (HealthRecord.h); a record whose service
// process id is not the running one's is a dead service's and is not read.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service/HealthRecord.h"
#include "shared/ServiceIdentity.h"

constexpr int kStatusHealthy = 0;     // running, the client answers and shows no window
constexpr int kStatusNotRunning = 1;  // not installed or not running
constexpr int kStatusNoClient = 2;    // running with no client
constexpr int kStatusBlocked = 3;     // running, the client shows a window or does not answer

bool HasStatusSwitch(const std::vector<std::wstring>& args);

// Where the switch looks; the defaults are the service manager and the
// registry, tests give their own.
struct StatusSources {
    // False when the service is not installed (or cannot be queried).
    std::function<bool(const std::wstring& serviceName, SERVICE_STATUS_PROCESS& status)> query;
    std::function<bool(const std::wstring& serviceName, ClientStatus& status)> record;
};
StatusSources SystemStatusSources();

// What the line is made of, for the JSON form.
struct StatusFacts {
    bool installed = false;
    SERVICE_STATUS_PROCESS service{};
    bool clientRuns = false;  // the running service's record names a client
    ClientStatus client;
};

// The line and the exit code for the service `serviceName`; `facts`, when
// given, gets what they were made of.
int DescribeStatus(const std::wstring& serviceName, const StatusSources& sources, std::wstring& line,
                   StatusFacts* facts = nullptr);

// One instance's status as a JSON object with stable keys (the guide's
// "/status /json"): every text escaped, everything beyond ASCII as \uXXXX,
// so it reads the same in any code page.
std::wstring StatusJson(const ServiceIdentity& identity, int code, const StatusFacts& facts);

// JSON's string form of `text`, quotes included.
std::wstring JsonString(std::wstring_view text);

// The worse of two exit codes of /status: a service not running (1) is
// worse than no client (2), which is worse than a client that shows a
// window or does not answer (3).
int WorseStatus(int a, int b);

// "/status [/all] [/json]" (the instance already chosen): the text to print
// and the exit code. With /all every instance registered from this folder
// (`instances`, the default first), one line or object each, the exit code
// the worst of them; none registered: the default's "not installed".
int RunStatusSwitch(const std::vector<std::wstring>& args, const std::vector<ServiceIdentity>& instances,
                    const StatusSources& sources, std::wstring& text);

// The instances registered with this executable, the default first, then
// by name. With `sources`, its query answers for them from the list's own
// states (one call to the service manager for all of them).
std::vector<ServiceIdentity> InstancesOfThisFolder(StatusSources* sources = nullptr);
