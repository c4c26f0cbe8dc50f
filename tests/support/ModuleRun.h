#pragma once
// The service module in the test's own process, with everything it reaches
// outside made the test's: a temporary folder (the log goes under it), a
// settings file naming the stand-in client and a file infobase, no logon,
// and recorders for the status and the event log.

#include <windows.h>

#include <string>
#include <vector>

#include "fixtures/StandIn.h"
#include "service/main.h"
#include "shared/ServiceSettings.h"
#include "support/DayLog.h"
#include "support/ServiceRecorders.h"
#include "support/TestSupport.h"

namespace testing_support {

struct ModuleRun {
    TempDir temp{L"tmp"};
    ScopedEnv tmp{L"TMP", temp.Path()};
    TempDir base{L"base"};
    TempDir config{L"cfg"};
    std::wstring ini = config / L"Service.ini";
    StandInFolder client;
    TService1C module;
    RecordingStatus status;
    RecordingEventLog events;

    // stopLimitMs 0: the settings file's (the default, no [Service] section).
    explicit ModuleRun(DWORD stopLimitMs = 0) {
        ServiceSettings settings;
        settings.BinPath = client.Exe();
        settings.BasePath = base.Path().substr(0, base.Path().size() - 1);
        SaveSettings(settings, ini);
        module.ClientEnvironment.settingsPath = ini;
        module.ClientEnvironment.controller.loadLogon = [] { return InfobaseLogon{}; };
        module.ClientEnvironment.stopLimitMs = stopLimitMs;
    }
    ~ModuleRun() { RemoveTree(temp.Path() + L"!1C Log Files"); }

    // The module's log, messages only.
    std::vector<std::wstring> Log() const { return LogMessagesIn(temp.Path() + L"!1C Log Files\\"); }
};

}  // namespace testing_support
