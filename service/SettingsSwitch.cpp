#include "service/SettingsSwitch.h"

#include <exception>

#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/ServiceManager.h"
#include "platform/ServiceRegistration.h"
#include "platform/Text.h"
#include "shared/CommandLineValue.h"
#include "shared/ServiceOptions.h"
#include "shared/ServiceIdentity.h"
#include "shared/SettingRefusal.h"
#include "shared/SettingsFile.h"
#include "shared/StartOrderCheck.h"

namespace {

bool IsSwitch(const std::wstring& arg) { return plat::IsSwitch(arg, L"settings"); }

// The switch takes the package's property names.
const Setting* Find(std::wstring_view name) {
    // The pointer returned is the table's own entry. RunSettingsSwitch compares these addresses to
    // spot a repeated name and to recognise the start-order settings, so a copy would not do here.
    for (const Setting* s : settings::kAllSettings)
        if (plat::EqualsNoCase(name, s->Property)) return s;
    return nullptr;
}

std::wstring Usage() {
    std::wstring names;
    for (const Setting* s : settings::kAllSettings)
        names += (names.empty() ? L"" : L", ") + std::wstring(s->Property);
    return L"Использование: Service.exe /settings ИМЯ=значение ...; имена: " + names + L".";
}

void Report(plat::NoticeOutlets& outlets, const std::wstring& text) {
    outlets.WriteStandardError(text);
    outlets.WriteEvent(text, plat::NoticeKind::Error);
}

// The start order given, onto the service's registration when it is
// installed; a service not installed gets it from the file at installation.
// Only what was given changes.
int ApplyToInstalledService(const std::wstring& serviceName, const std::wstring& iniPath,
                            bool dependencies, bool delayed, plat::NoticeOutlets& outlets) {
    try {
        const plat::OpenedService service = plat::ServiceManager::Connect().OpenIfExists(
            serviceName, SERVICE_CHANGE_CONFIG);
        if (!service) return 0;
        const ServiceOptions options = LoadServiceOptions(iniPath);
        if (dependencies)
            plat::SystemServiceConfig().SetDependencies(service.get(), options.DependOnService);
        if (delayed)
            plat::SetDelayedStart(service.get(), options.DelayedStart, plat::SystemServiceConfig());
    } catch (const std::exception& e) {
        Report(outlets, L"Настройки записаны, но порядок запуска службы " + serviceName +
                            L" не изменён: " + plat::ErrorText(e));
        return 1;
    }
    return 0;
}

// A setting that passed its check, with its value already free of the closing bar and never empty.
struct Given {
    const Setting* setting;
    std::wstring value;
};

}  // namespace

bool HasSettingsSwitch(const std::vector<std::wstring>& args) {
    for (const std::wstring& arg : args)
        if (IsSwitch(arg)) return true;
    return false;
}

int RunSettingsSwitch(const std::vector<std::wstring>& args, const std::wstring& iniPath,
                      plat::NoticeOutlets& outlets, const std::wstring& serviceName) {
    std::vector<Given> given;
    std::vector<const Setting*> named;
    for (const std::wstring& arg : args) {
        if (IsSwitch(arg)) continue;
        const size_t eq = arg.find(L'=');
        const Setting* setting = eq == std::wstring::npos ? nullptr : Find(arg.substr(0, eq));
        if (!setting) {
            Report(outlets, L"Неизвестный параметр \"" + arg + L"\". " + Usage());
            return 2;
        }
        // Twice, even once empty: which of the two was meant, no one can tell.
        for (const Setting* seen : named) {
            if (seen != setting) continue;
            Report(outlets, L"Параметр " + std::wstring(setting->Property) +
                                L" указан дважды. Service.ini не изменён.");
            return 2;
        }
        named.push_back(setting);
        std::wstring value = arg.substr(eq + 1);
        if (!value.empty() && value.back() == L'|') value.pop_back();
        if (value.empty()) continue;  // not given: the key stays as it is
        const std::wstring why = SettingValueRefusal(*setting, value);  // the services named: below
        if (!why.empty()) {
            Report(outlets, L"Параметр " + std::wstring(setting->Property) + L" не записан: " + why +
                                L". Service.ini не изменён.");
            return 2;
        }
        given.push_back({setting, std::move(value)});
    }
    if (given.empty()) return 0;  // nothing to write: no file is made either

    bool dependencies = false, delayed = false;
    const MissingServiceLookup missing = SystemMissingServiceLookup();
    const std::wstring self = serviceName.empty() ? ThisInstance().ServiceName() : serviceName;
    for (const Given& g : given) {
        delayed = delayed || g.setting == &settings::DelayedStart;
        dependencies = dependencies || g.setting == &settings::DependOnService;
        std::wstring why;
        if (g.setting == &settings::DependOnService)
            why = FolderCircularDependencyRefusal(plat::FolderOf(iniPath), self,
                                                  SplitServiceNames(g.value));
        if (why.empty()) why = DependencyRefusal(*g.setting, g.value, missing);
        if (!why.empty()) {
            Report(outlets, L"Параметр " + std::wstring(g.setting->Property) + L" не записан: " + why +
                                L". Service.ini не изменён.");
            return 2;
        }
    }

    try {
        // All at once, in the file's own encoding where it holds every character.
        std::vector<plat::IniEntry> entries;
        for (const Given& g : given) entries.push_back(EntryOf(*g.setting, g.value));
        SettingsIni(iniPath).WriteStrings(entries);
    } catch (const std::exception& e) {
        Report(outlets, L"Не удалось записать настройки: " + plat::ErrorText(e));
        return 1;
    }
    if ((dependencies || delayed) && !serviceName.empty())
        return ApplyToInstalledService(serviceName, iniPath, dependencies, delayed, outlets);
    return 0;
}
