#include "shared/ServiceOptions.h"

#include "platform/IniFile.h"
#include "shared/ServiceSettings.h"

ServiceOptions LoadServiceOptions() { return LoadServiceOptions(SettingsFilePath()); }

ServiceOptions LoadServiceOptions(const std::wstring& iniPath) {
    const plat::IniFile ini(iniPath);
    ServiceOptions options;
    int seconds = 0;
    if (plat::ParseInt32(ini.ReadString(L"Service", L"StopTimeout", L""), seconds))
        options.StopTimeoutSec = seconds < 1 ? 1 : static_cast<DWORD>(seconds);
    options.RestartClient = ini.ReadBool(L"Service", L"RestartClient", false);
    if (plat::ParseInt32(ini.ReadString(L"Service", L"HungAfter", L""), seconds))
        options.HungAfterSec = seconds < 1 ? 1 : static_cast<DWORD>(seconds);
    int count = 0;
    if (plat::ParseInt32(ini.ReadString(L"Service", L"RestartBlockedAfter", L""), count))
        options.RestartBlockedAfterMin = count < 0 ? 0 : static_cast<DWORD>(count);
    if (plat::ParseInt32(ini.ReadString(L"Log", L"KeepDays", L""), count))
        options.LogKeepDays = count < 0 ? 0 : static_cast<DWORD>(count);
    return options;
}
