/*
 * Checks a proposed setting in two steps: its form first, then, for the dependency list, whether
 * the named services exist. The lookup is passed in as a function, so the rule itself does not
 * depend on a service manager.
 */
#include "shared/SettingRefusal.h"

#include <windows.h>

#include "platform/ServiceManager.h"
#include "platform/ServiceRegistration.h"
#include "shared/ServiceOptions.h"
#include "shared/SettingsFile.h"

MissingServiceLookup SystemMissingServiceLookup() {
    return [](const std::vector<std::wstring>& names) -> std::wstring {
        const plat::ServiceManager scm = plat::ServiceManager::TryConnect();
        if (!scm) return {};
        return plat::MissingService(scm, names);
    };
}

std::wstring DependencyRefusal(const Setting& setting, const std::wstring& value,
                               const MissingServiceLookup& missing) {
    // The entry is recognised by address, so callers must pass the schema's own object, not a
    // copy. An empty lookup skips the check, as calling it would throw.
    if (&setting != &settings::DependOnService || !missing) return {};
    const std::wstring name = missing(SplitServiceNames(value));
    return name.empty() ? std::wstring() : L"служба \"" + name + L"\" не найдена";
}

std::wstring GivenSettingRefusal(const Setting& setting, const std::wstring& value,
                                 const MissingServiceLookup& missing) {
    const std::wstring why = SettingValueRefusal(setting, value);
    return why.empty() ? DependencyRefusal(setting, value, missing) : why;
}
