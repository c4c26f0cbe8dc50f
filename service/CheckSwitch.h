#pragma once
// "Service.exe /check [/instance NAME]": the settings checked the way the
// service will use them, for its own account (what that account may do, not
// what the administrator running the check may): one line per check, ok or
// what is wrong, naming the setting. Exit 0 when all pass, 1 when one fails,
// 2 for wrong switches. An instance that is not installed is checked for the
// account /install would give it (LocalSystem), and the line says so.
//
// A check of what the account may do reads the DACL
// (GetEffectiveRightsFromAclW): no token of another account can be had
// without its password. Only Windows answers it (Wine has no such call):
// tests pass the answers through the environment.

#include <windows.h>
#include <aclapi.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/AccountRights.h"
#include "platform/ServiceApp.h"
#include "platform/Unattended.h"
#include "shared/ServiceAccount.h"

struct CheckLine {
    bool Ok = true;
    std::wstring Text;  // "BinPath: ок: ..." or "BinPath: ОШИБКА: ..."
};

struct CheckEnvironment {
    std::wstring serviceName;   // empty: the process's instance's
    std::wstring settingsPath;  // empty: the instance's settings file
    std::wstring logonKeyPath;  // empty: the instance's logon key
    std::function<std::optional<ServiceAccount>(const std::wstring& serviceName)> installedAccount =
        InstalledAccount;
    std::function<std::wstring(const ServiceAccount&)> resolve = ResolveAccountSid;
    plat::AccountRights* rights = nullptr;  // null: the system's policy
    // The rights `sid` has on the object (a path, or "MACHINE\..." for a
    // key): ERROR_SUCCESS and `granted`, or the code it could not be read with.
    std::function<DWORD(const std::wstring& object, SE_OBJECT_TYPE type, const std::wstring& sid,
                        ACCESS_MASK& granted)>
        effectiveAccess;  // empty: GetEffectiveRightsFromAclW on its DACL
    std::function<bool(const std::wstring& serviceName)> serviceExists;  // empty: the service manager
    std::function<std::wstring(const std::wstring& serviceName)> recordedLogFolder;  // empty: the record
};

// Every check, in order.
std::vector<CheckLine> RunChecks(const CheckEnvironment& env = {});

// True when the arguments hold "/check" or "-check" (any case).
bool HasCheckSwitch(const std::vector<std::wstring>& args);

// The switch: the lines to `output` (or a box, or the event log, as Tell
// does), the exit code.
int RunCheckSwitch(const std::vector<std::wstring>& args, HANDLE output, plat::NoticeOutlets& outlets,
                   const CheckEnvironment& env = {});

// At the service's start: each failing check as an error entry of the event
// log, with the same words; the day's log is not written.
void ReportFailedChecks(const std::vector<CheckLine>& lines, plat::EventLog& events,
                        const std::wstring& source);
