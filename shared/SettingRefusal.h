#pragma once
// The checks of a value given for a key of "Service.ini" before anything is
// written, the same wherever it is given: "Service.exe /settings", the
// package's check of its properties and the settings window's
// "Дополнительно..." dialog.

#include <functional>
#include <string>
#include <vector>

#include "shared/SettingsSchema.h"

// The first of the named services that does not exist, or "" when all do or
// it cannot tell (the install checks again).
using MissingServiceLookup = std::function<std::wstring(const std::vector<std::wstring>& names)>;
// Asks this machine's service manager.
MissingServiceLookup SystemMissingServiceLookup();

// Why the value cannot be stored, in Russian, no final stop; empty when it
// can. The value's form (SettingValueRefusal) and, for DependOnService, every
// service it names must exist. The lookup is made only for a value of the
// right form.
std::wstring GivenSettingRefusal(const Setting& setting, const std::wstring& value,
                                 const MissingServiceLookup& missing);
// The service part alone, for a caller that checked the form already.
std::wstring DependencyRefusal(const Setting& setting, const std::wstring& value,
                               const MissingServiceLookup& missing);
