#pragma once
// Settings of the service program beyond the six of ServiceSettings, in the
// same "Service.ini", sections [Service] and [Log]. The settings window
// writes none of them through SaveSettings, so saving there never resets them.
//
//   [Service]
//   StopTimeout=180     ; seconds a stop may wait for the client before it is ended
//   RestartClient=0     ; 1: launch the client again when it exits on its own
//   HungAfter=120       ; seconds the client may not answer before it is reported
//   RestartBlockedAfter=0 ; minutes a shown window or a client not answering is
//                         ; borne before the client is closed and launched again
//                         ; (0: never)
//   ClientArguments=    ; the client's own switches, after ours, as written
//   DependOnService=    ; services to start after, names separated by ';'
//   DelayedStart=0      ; 1: the delayed automatic start
// The last two are the registration's: applied at installation, or by
// "Service.exe /settings" to a service already installed.
//
//   [Log]
//   KeepDays=0          ; day's log files older than this many days are deleted
//                       ; (0: every file is kept)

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
    DWORD HungAfterSec = settings::HungAfter.Default;
    DWORD RestartBlockedAfterMin = settings::RestartBlockedAfter.Default;
    std::wstring RestartAt;  // as written: the exchange thread reads it and says when it cannot
    DWORD RestartAboveMB = settings::RestartAboveMB.Default;
    DWORD LogKeepDays = settings::KeepDays.Default;
};

// "a; b;;c " as the names "a", "b", "c".
std::vector<std::wstring> SplitServiceNames(const std::wstring& list);

// Never fails: a missing, empty or unparsable key gives the default; a stop
// timeout or HungAfter below 1 second is taken as 1, a negative count as 0.
ServiceOptions LoadServiceOptions();
ServiceOptions LoadServiceOptions(const std::wstring& iniPath);

// The longest anyone waits for a stop: the stop limit, then 30 s for ending
// a client that did not close, the last log lines and the thread's end; in
// milliseconds, at most MAXDWORD. The system's preshutdown wait and the
// settings window's waits are this long.
DWORD StopLimitWithMarginMs(DWORD stopTimeoutSec);
