/*
 * Turns the settings file into one filled options object, converts the dependency list into
 * separate names and works out how long a stop may take. Each field passes through the reader for
 * its kind, which supplies the default.
 */
#include "shared/ServiceOptions.h"

#include <algorithm>

#include "platform/IniFile.h"
#include "platform/Text.h"
#include "shared/ServiceSettings.h"
#include "shared/SettingsFile.h"

ServiceOptions LoadServiceOptions() { return LoadServiceOptions(SettingsFilePath()); }

ServiceOptions LoadServiceOptions(const std::wstring& iniPath) {
    const plat::IniFile ini(iniPath);
    ServiceOptions options;
    options.StopTimeoutSec = ReadSeconds(ini, settings::StopTimeout);
    options.RestartClient = ReadFlag(ini, settings::RestartClient);
    options.ClientArguments = ReadText(ini, settings::ClientArguments);
    options.DependOnService = SplitServiceNames(ReadText(ini, settings::DependOnService));
    options.DelayedStart = ReadFlag(ini, settings::DelayedStart);
    options.HungAfterSec = ReadSeconds(ini, settings::HungAfter);
    options.RestartBlockedAfterMin = ReadNumber(ini, settings::RestartBlockedAfter);
    options.RestartAt = ReadText(ini, settings::RestartAt);
    options.RestartAboveMB = ReadNumber(ini, settings::RestartAboveMB);
    options.LogKeepDays = ReadNumber(ini, settings::KeepDays);
    return options;
}

std::vector<std::wstring> SplitServiceNames(const std::wstring& list) {
    std::vector<std::wstring> names;
    size_t from = 0;
    while (from <= list.size()) {
        // With no separator left, find gives npos, which min cuts to the list's size; from then
        // becomes size + 1 and ends the loop. A trailing ";" gives one last empty piece, dropped
        // below.
        const size_t end = std::min(list.find(L';', from), list.size());
        std::wstring name = plat::Trim(std::wstring_view(list).substr(from, end - from));
        if (!name.empty()) names.push_back(std::move(name));
        from = end + 1;
    }
    return names;
}

DWORD StopLimitWithMarginMs(DWORD stopTimeoutSec) {
    constexpr ULONGLONG kMarginSec = 30;
    // The sum is made in 64 bits, so a huge timeout cannot wrap to a short wait: 180 gives 210000,
    // while 2147483647 exceeds MAXDWORD and is capped.
    const ULONGLONG ms = (ULONGLONG{stopTimeoutSec} + kMarginSec) * 1000;
    return ms > MAXDWORD ? MAXDWORD : static_cast<DWORD>(ms);
}
