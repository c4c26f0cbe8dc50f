#pragma once
// The service program's settings beyond the six of ServiceSettings, in the
// same "Service.ini", sections [Service] and [Log]: each field is one entry
// of SettingsSchema.h, which holds its key, default, bounds and meaning. The
// settings window writes none of them through SaveSettings, so saving there
// never resets them. DependOnService and DelayedStart are the registration's:
// applied at installation, or by "Service.exe /settings" to a service
// already installed.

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
