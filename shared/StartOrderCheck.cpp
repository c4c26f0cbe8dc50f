/*
 * Looks for a circle that a proposed start order would close, by a depth-first search from each
 * proposed dependency back to the service. The search gets its edges from a callback; the folder
 * variant supplies one that reads the instances' settings files. The first circle found becomes
 * the refusal text.
 */
#include "shared/StartOrderCheck.h"

#include <windows.h>

#include "platform/Text.h"
#include "shared/ServiceIdentity.h"
#include "shared/ServiceOptions.h"

namespace {

bool Contains(const std::vector<std::wstring>& names, const std::wstring& name) {
    for (const std::wstring& n : names)
        if (plat::EqualsNoCase(n, name)) return true;
    return false;
}

// A path from `from` to `to` along the start orders, `from` first; empty
// when there is none. `seen` keeps each service looked at once.
std::vector<std::wstring> PathTo(const std::wstring& from, const std::wstring& to,
                                 const DependenciesOf& dependenciesOf, std::vector<std::wstring>& seen) {
    if (plat::EqualsNoCase(from, to)) return {from};
    // A service already visited either led nowhere or is still being followed further up the
    // recursion. Stopping here ends the search even when other services form a circle among
    // themselves.
    if (Contains(seen, from)) return {};
    seen.push_back(from);
    for (const std::wstring& next : dependenciesOf(from)) {
        std::vector<std::wstring> path = PathTo(next, to, dependenciesOf, seen);
        if (path.empty()) continue;
        // The path is built from its end as the recursion returns. If B starts after C and C after
        // A, the search from B to A gives {A}, then {C, A}, then {B, C, A}.
        path.insert(path.begin(), from);
        return path;
    }
    return {};
}

}  // namespace

std::wstring CircularDependencyRefusal(const std::wstring& serviceName,
                                       const std::vector<std::wstring>& dependencies,
                                       const DependenciesOf& dependenciesOf) {
    if (Contains(dependencies, serviceName))
        return L"служба \"" + serviceName + L"\" не может запускаться после самой себя";
    for (const std::wstring& first : dependencies) {
        // The service's own start order is the one given, not the one in its file.
        const DependenciesOf others = [&](const std::wstring& name) {
            return plat::EqualsNoCase(name, serviceName) ? std::vector<std::wstring>{}
                                                         : dependenciesOf(name);
        };
        std::vector<std::wstring> seen;
        const std::vector<std::wstring> path = PathTo(first, serviceName, others, seen);
        if (path.empty()) continue;
        std::wstring circle = serviceName;
        // The path already ends with the service, so prefixing its name closes the circle: "A -> B
        // -> C -> A".
        for (const std::wstring& step : path) circle += L" -> " + step;
        return L"зависимость от \"" + first + L"\" замкнула бы круг: " + circle;
    }
    return {};
}

std::wstring FolderCircularDependencyRefusal(const std::wstring& folder, const std::wstring& serviceName,
                                             const std::vector<std::wstring>& dependencies) {
    const DependenciesOf fromFiles = [&](const std::wstring& name) {
        const std::optional<ServiceIdentity> identity = IdentityOfService(name);
        // A name that belongs to no instance has no settings file to read, so the search goes no
        // further through it.
        if (!identity) return std::vector<std::wstring>{};
        const std::wstring file = folder + identity->SettingsFileName();
        if (::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
            return std::vector<std::wstring>{};
        return LoadServiceOptions(file).DependOnService;
    };
    return CircularDependencyRefusal(serviceName, dependencies, fromFiles);
}
