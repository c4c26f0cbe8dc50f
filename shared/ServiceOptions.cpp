#include "shared/ServiceOptions.h"

#include <algorithm>

#include "platform/IniFile.h"
#include "platform/Text.h"
#include "shared/ServiceSettings.h"

ServiceOptions LoadServiceOptions() { return LoadServiceOptions(SettingsFilePath()); }

ServiceOptions LoadServiceOptions(const std::wstring& iniPath) {
    const plat::IniFile ini(iniPath);
    ServiceOptions options;
    int seconds = 0;
    if (plat::ParseInt32(ini.ReadString(L"Service", L"StopTimeout", L""), seconds))
        options.StopTimeoutSec = seconds < 1 ? 1 : static_cast<DWORD>(seconds);
    options.RestartClient = ini.ReadBool(L"Service", L"RestartClient", false);
    options.ClientArguments = ini.ReadString(L"Service", L"ClientArguments", L"");
    options.DependOnService = SplitServiceNames(ini.ReadString(L"Service", L"DependOnService", L""));
    options.DelayedStart = ini.ReadBool(L"Service", L"DelayedStart", false);
    return options;
}

std::vector<std::wstring> SplitServiceNames(const std::wstring& list) {
    std::vector<std::wstring> names;
    size_t from = 0;
    while (from <= list.size()) {
        const size_t end = std::min(list.find(L';', from), list.size());
        std::wstring name = plat::Trim(std::wstring_view(list).substr(from, end - from));
        if (!name.empty()) names.push_back(std::move(name));
        from = end + 1;
    }
    return names;
}
