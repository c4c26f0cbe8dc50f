#include "platform/ServiceRegistration.h"

#include "platform/Error.h"

namespace plat {

std::wstring MissingService(const ServiceManager& scm, const std::vector<std::wstring>& names) {
    for (const std::wstring& name : names) {
        if (!scm.TryOpen(name, SERVICE_QUERY_STATUS) && ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST)
            return name;
    }
    return {};
}

void SetDependencies(SC_HANDLE service, const std::vector<std::wstring>& names) {
    ServiceConfigChange change;
    change.dependencies = names;
    SetServiceConfig(service, change);
}

void SetDelayedStart(SC_HANDLE service, bool delayed, ServiceConfig& config) {
    SERVICE_DELAYED_AUTO_START_INFO info{delayed ? TRUE : FALSE};
    config.Change(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &info);
}

std::wstring ProgramOf(const std::wstring& commandLine) {
    if (!commandLine.empty() && commandLine[0] == L'"') {
        // For "C:\a b\s.exe" -x the closing quote is at 13, so 12 characters are taken from 1.
        // Without a closing quote the rest of the line is taken.
        const size_t close = commandLine.find(L'"', 1);
        return commandLine.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
    }
    return commandLine.substr(0, commandLine.find(L' '));
}

bool RunsProgram(const ServiceManager& scm, const std::wstring& serviceName, const std::wstring& exe) {
    const OpenedService service = scm.TryOpen(serviceName, SERVICE_QUERY_CONFIG);
    if (!service) return false;  // gone meanwhile, or not ours to read
    std::wstring program;
    try {
        program = ProgramOf(service.Config().binaryPath);
    } catch (const Error&) {
        return false;
    }
    return ::CompareStringOrdinal(program.c_str(), static_cast<int>(program.size()), exe.c_str(),
                                  static_cast<int>(exe.size()), TRUE) == CSTR_EQUAL;
}

std::vector<std::wstring> ServicesOfProgram(const ServiceManager& scm, const std::wstring& exe) {
    std::vector<std::wstring> names;
    for (const ServiceEntry& entry : scm.Services())
        if (RunsProgram(scm, entry.name, exe)) names.push_back(entry.name);
    return names;
}

}  // namespace plat
