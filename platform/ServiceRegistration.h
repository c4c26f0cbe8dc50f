#pragma once
// A service's registration beyond what CreateServiceW takes at once: the
// order of its start (dependencies, the delayed automatic start), checks
// that the services it names exist, and the services that run a given
// program (one program folder serves several registrations).

#include <windows.h>

#include <string>
#include <vector>

#include "platform/ServiceApp.h"
#include "platform/ServiceManager.h"

namespace plat {

// The first name that no service on this machine has, or empty when all exist.
std::wstring MissingService(const ServiceManager& scm, const std::vector<std::wstring>& names);

// On an existing registration: its dependencies (an empty list removes
// them), and the delayed automatic start on or off. Each raises plat::Error
// when the system refuses. (Wine refuses the delayed start's level,
// ERROR_INVALID_LEVEL; Windows keeps it.)
void SetDependencies(SC_HANDLE service, const std::vector<std::wstring>& names);
void SetDelayedStart(SC_HANDLE service, bool delayed, ServiceConfig& config);

// The program a registration's command line starts: the quoted first
// argument, or the text up to the first blank.
std::wstring ProgramOf(const std::wstring& commandLine);

// True when the registration of `serviceName` starts `exe` (compared without
// case); false also when it cannot be read.
bool RunsProgram(const ServiceManager& scm, const std::wstring& serviceName, const std::wstring& exe);

// The names of the services whose registered program is `exe` (compared
// without case), in the manager's order. Raises plat::Error when the list
// cannot be read.
std::vector<std::wstring> ServicesOfProgram(const ServiceManager& scm, const std::wstring& exe);

}  // namespace plat
