#pragma once
// What the controller and exchange-thread tests share: a log folder of their
// own, a settings file, the stand-in client and a logon.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/StandIn.h"
#include "platform/Text.h"
#include "service/LogUnit.h"
#include "service/ExchangeSetup.h"
#include "service/MainClass.h"
#include "service/ServiceThreadUnit.h"
#include "shared/ServiceSettings.h"
#include "support/DayLog.h"
#include "support/TestSupport.h"

namespace testing_support {

struct ControllerFixture : ::testing::Test {
    TempDir temp{L"ctl"};
    ScopedEnv tmp{L"TMP", temp.Path()};
    ScopedEnv tempVar{L"TEMP", temp.Path()};
    StandInFolder standIn;
    TempDir base{L"info base"};  // a blank in the infobase folder
    InfobaseLogon logon{L"Service Admin", L"pass word"};

    // The infobase folder as the settings file holds it: no final backslash.
    std::wstring BaseFolder() const { return base.Path().substr(0, base.Path().size() - 1); }
    std::wstring FlagPath() const { return base.Path() + L"wm_close"; }
    std::wstring IniPath() const { return temp.Path() + L"Service.ini"; }

    ServiceSettings FileInfobase(bool wmClose) const {
        ServiceSettings s;
        s.BinPath = standIn.Exe();
        s.BasePath = BaseFolder();
        s.WMClose = wmClose;
        return s;
    }

    void WriteSettings(const ServiceSettings& s) const { SaveSettings(s, IniPath()); }

    // The controller's seams: the fixture's logon.
    ControllerEnvironment Env() const {
        ControllerEnvironment env;
        const InfobaseLogon given = logon;
        env.loadLogon = [given] { return given; };
        return env;
    }
    // The controller's settings as the exchange thread makes them from the
    // settings file; a stop limit of 0 is the file's StopTimeout.
    ControllerSettings Settings(DWORD stopLimitMs = 20000) const {
        ControllerSettings settings = ControllerSettingsOf(ReadExchangeOptions(IniPath()));
        if (stopLimitMs) settings.stopLimitMs = stopLimitMs;
        return settings;
    }
    // The exchange thread's: the settings file, the logon and the stop limit.
    ExchangeEnvironment ThreadEnv(DWORD stopLimitMs = 20000) const {
        ExchangeEnvironment env;
        env.settingsPath = IniPath();
        env.controller = Env();
        env.stopLimitMs = stopLimitMs;
        return env;
    }

    // The day's log, line by line, without the time stamps.
    std::vector<std::wstring> LogLines() const {
        return LogMessagesIn(temp.Path() + L"!1C Log Files\\");
    }

    // The log as one text, for a failure message: a launch that failed says why there.
    std::string LogText() const {
        std::wstring text;
        for (const std::wstring& line : LogLines()) text += line + L"\n";
        return plat::ToUtf8(text);
    }

    bool LogHasLineStartingWith(const std::wstring& head) const {
        for (const std::wstring& line : LogLines())
            if (line.rfind(head, 0) == 0) return true;
        return false;
    }

    bool ProcessRuns(DWORD pid) const {
        HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (!process) return false;
        const bool runs = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
        ::CloseHandle(process);
        return runs;
    }

    // Waits for the process to end; one that is gone already has ended (the
    // record's last line comes a moment before the process's end).
    bool WaitForExit(DWORD pid, DWORD timeoutMs) const {
        HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER;
        const bool ended = ::WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
        ::CloseHandle(process);
        return ended;
    }

    // Ends a stand-in a test left running on purpose.
    void Kill(DWORD pid) const {
        HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (!process) return;
        ::TerminateProcess(process, 9);
        ::WaitForSingleObject(process, 5000);
        ::CloseHandle(process);
    }
};

}  // namespace testing_support
