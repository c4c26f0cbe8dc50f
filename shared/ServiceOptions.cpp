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
    return options;
}
