#pragma once
// The instance a run of Service.exe acts on ("/instance NAME"), and the
// removal of every instance registered from this program's folder
// ("/uninstall /all", what removing the package does).

#include <string>
#include <vector>

#include "platform/ServiceApp.h"

// Takes "/instance NAME" out of `args` and chooses that instance for the
// process (ThisInstance). Returns why it cannot (no name, a wrong name, the
// switch twice, or, with `mustExist`, a named instance that is not
// registered), the whole sentence; empty when the program goes on. The
// default instance always exists: its switches work before it is installed.
std::wstring SelectInstance(std::vector<std::wstring>& args, bool mustExist);

// True when the arguments hold "/all" or "-all" (any case).
bool HasAllSwitch(const std::vector<std::wstring>& args);

// Stops and removes every service registered with this executable (the
// default and the named instances alike) and their event sources. Each
// running one is asked to stop and waited for up to its stop limit plus a
// margin, so no registration is left pointing at a file about to be deleted.
// Returns the exit code: 0 when every one is gone (or there was none), 1 when
// one could not be removed (each failure said in a box or, where no one
// answers, on standard error and in the event log).
int UninstallEveryInstance(bool silent, plat::MessageBoxes& boxes);
