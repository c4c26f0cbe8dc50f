#pragma once
// Settings of the service program beyond the six of ServiceSettings, in the
// same "Service.ini", section [Service]. The settings window writes none of
// them through SaveSettings, so saving there never resets them.
//
//   [Service]
//   StopTimeout=180     ; seconds a stop may wait for the client before it is ended
//   RestartClient=0     ; 1: launch the client again when it exits on its own
//   ClientArguments=    ; the client's own switches, after ours, as written
//   DependOnService=    ; services to start after, names separated by ';'
//   DelayedStart=0      ; 1: the delayed automatic start
// The last two are the registration's: applied at installation, or by
// "Service.exe /settings" to a service already installed.

#include <windows.h>

#include <string>
#include <vector>

struct ServiceOptions {
    DWORD StopTimeoutSec = 180;
    bool RestartClient = false;
    std::wstring ClientArguments;
    std::vector<std::wstring> DependOnService;
    bool DelayedStart = false;
};

// "a; b;;c " as the names "a", "b", "c".
std::vector<std::wstring> SplitServiceNames(const std::wstring& list);

constexpr DWORD kDefaultStopTimeoutSec = 180;

// Never fails: a missing, empty or unparsable key gives the default; a stop
// timeout below 1 second is taken as 1.
ServiceOptions LoadServiceOptions();
ServiceOptions LoadServiceOptions(const std::wstring& iniPath);
