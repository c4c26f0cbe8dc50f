#pragma once
// Settings of the service program beyond the six of ServiceSettings, in the
// same "Service.ini", section [Service]. The settings window writes none of
// them through SaveSettings, so saving there never resets them.
//
//   [Service]
//   StopTimeout=180     ; seconds a stop may wait for the client before it is ended
//   RestartClient=0     ; 1: launch the client again when it exits on its own

#include <windows.h>

#include <string>

struct ServiceOptions {
    DWORD StopTimeoutSec = 180;
    bool RestartClient = false;
};

constexpr DWORD kDefaultStopTimeoutSec = 180;

// Never fails: a missing, empty or unparsable key gives the default; a stop
// timeout below 1 second is taken as 1.
ServiceOptions LoadServiceOptions();
ServiceOptions LoadServiceOptions(const std::wstring& iniPath);
