#pragma once
// "Service.exe /settings NAME=value ...": writes the given settings into
// Service.ini for a deployment without the settings window (the installer
// package runs it with its public properties). Names are those of the
// package's properties (shared/SettingsSchema.h), any case.
//
// Only the keys given with a value are written; every other key and comment
// of the file stays. A value may end in one "|", which is dropped: the
// package writes "NAME=[PROPERTY]|" so that a folder ending in a backslash
// does not swallow the closing quote. A password is never a setting here.

#include <string>
#include <vector>

#include "platform/Unattended.h"

// True when the arguments hold the switch "/settings" or "-settings" (any case).
bool HasSettingsSwitch(const std::vector<std::wstring>& args);

// Checks every value first and writes nothing when one is wrong. Messages go
// to `outlets`' standard error and event log, never to a box: this runs
// where no one answers. Returns the exit code: 0 written (or nothing given),
// 2 wrong use (a dependency on a service that does not exist among them),
// 1 the file refused a write or the registration of the start order failed.
// With `serviceName` given and installed, a start order given is applied to
// its registration too.
int RunSettingsSwitch(const std::vector<std::wstring>& args, const std::wstring& iniPath,
                      plat::NoticeOutlets& outlets, const std::wstring& serviceName = {});
