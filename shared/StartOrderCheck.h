#pragma once
// The one check of a start order ([Service] DependOnService) before it is
// written or registered: by "/settings", by "/install" and by the package.
// A service that starts after itself, or after a service that (through the
// instances of its folder) starts after it, never starts: Windows refuses
// such a registration at the next install (ERROR_CIRCULAR_DEPENDENCY), and
// the file that asked for it would keep every reinstall failing.

#include <functional>
#include <string>
#include <vector>

// The services `serviceName` starts after (an empty list: none it knows of).
using DependenciesOf = std::function<std::vector<std::wstring>(const std::wstring& serviceName)>;

// Why `serviceName` cannot start after `dependencies` (in Russian, the names
// quoted, a circle shown as "A -> B -> A"), or empty when it can. Names are
// compared without case, as the service manager does.
std::wstring CircularDependencyRefusal(const std::wstring& serviceName,
                                       const std::vector<std::wstring>& dependencies,
                                       const DependenciesOf& dependenciesOf);

// The same, the other services' start orders read from the settings files
// of `folder` (with its final backslash): Service.ini and every
// Service.NAME.ini of an instance name. Only the instances of one folder can
// close a circle through each other's files; other services are not followed.
std::wstring FolderCircularDependencyRefusal(const std::wstring& folder, const std::wstring& serviceName,
                                             const std::vector<std::wstring>& dependencies);
