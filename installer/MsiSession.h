#pragma once
// What every action of the package's DLL reads from and writes to its
// installer session: properties, the action's data, the target folder, and
// the installer's log (the only place an action reports).

#include <windows.h>
// After windows.h, which they build on.
#include <msi.h>
#include <msiquery.h>

#include <string>
#include <vector>

#include "platform/ServiceManager.h"
#include "shared/ServiceIdentity.h"

namespace package {

constexpr const wchar_t* kServiceName = kServiceBaseName;

// A property's value; empty when it is not set or cannot be read.
std::wstring GetProperty(MSIHANDLE install, const wchar_t* name);
// A line in the installer's log (INSTALLMESSAGE_INFO).
void Log(MSIHANDLE install, const std::wstring& text);
// "<call> <what>: ошибка <GetLastError>", the log's line for a refused call.
void LogLastError(MSIHANDLE install, const wchar_t* call, const std::wstring& what);
// A deferred action's data as `count` fields split at double quotes, the
// last one taking the rest (quotes and all); fields missing are empty. A
// quote is the one separator none of the fields before the last can hold
// (an instance name, a folder, the logon's values are checked for it).
std::vector<std::wstring> SplitFields(const std::wstring& data, size_t count);
std::vector<std::wstring> ActionDataFields(MSIHANDLE install, size_t count);
// INSTALLFOLDER ended by a backslash; empty when it cannot be read.
std::wstring TargetFolder(MSIHANDLE install);

// The package's service: SERVICENAME in an immediate action, the action
// data in a deferred one; the default service's when empty.
std::wstring ServiceNameFrom(MSIHANDLE install, const wchar_t* property);
// Starts a service without waiting; a refusal other than "already running"
// is said in the log.
void StartService(MSIHANDLE install, const std::wstring& name);
// Asks the service to stop; true once it has stopped (or is gone), within
// about 30 seconds: nothing here may keep the installation waiting for good.
bool StopAndWait(const plat::OpenedService& service);

}  // namespace package
