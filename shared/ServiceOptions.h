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

#include "shared/SettingsSchema.h"

constexpr DWORD kDefaultStopTimeoutSec = settings::StopTimeout.Default;

struct ServiceOptions {
    DWORD StopTimeoutSec = kDefaultStopTimeoutSec;
    bool RestartClient = settings::RestartClient.Default != 0;
    std::wstring ClientArguments;
    std::vector<std::wstring> DependOnService;
    bool DelayedStart = settings::DelayedStart.Default != 0;
};

// "a; b;;c " as the names "a", "b", "c".
std::vector<std::wstring> SplitServiceNames(const std::wstring& list);

// Never fails: a missing, empty or unparsable key gives the default; a stop
// timeout below 1 second is taken as 1.
ServiceOptions LoadServiceOptions();
ServiceOptions LoadServiceOptions(const std::wstring& iniPath);

// The longest anyone waits for a stop: the stop limit, then 30 s for ending
// a client that did not close, the last log lines and the thread's end; in
// milliseconds, at most MAXDWORD. The system's preshutdown wait and the
// settings window's waits are this long.
DWORD StopLimitWithMarginMs(DWORD stopTimeoutSec);
