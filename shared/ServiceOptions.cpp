#include "shared/ServiceOptions.h"

#include "platform/IniFile.h"
#include "shared/ServiceSettings.h"
#include "shared/SettingsFile.h"

ServiceOptions LoadServiceOptions() { return LoadServiceOptions(SettingsFilePath()); }

ServiceOptions LoadServiceOptions(const std::wstring& iniPath) {
    const plat::IniFile ini(iniPath);
    ServiceOptions options;
    options.StopTimeoutSec = ReadSeconds(ini, settings::StopTimeout);
    options.RestartClient = ReadFlag(ini, settings::RestartClient);
    options.HungAfterSec = ReadSeconds(ini, settings::HungAfter);
    options.RestartBlockedAfterMin = ReadNumber(ini, settings::RestartBlockedAfter);
    options.LogKeepDays = ReadNumber(ini, settings::KeepDays);
    return options;
}

DWORD StopLimitWithMarginMs(DWORD stopTimeoutSec) {
    constexpr ULONGLONG kMarginSec = 30;
    const ULONGLONG ms = (ULONGLONG{stopTimeoutSec} + kMarginSec) * 1000;
    return ms > MAXDWORD ? MAXDWORD : static_cast<DWORD>(ms);
}
