/*
 * Reads and changes service registrations through manager and service handles that the caller
 * supplies and keeps. SetDependencies hands DependencyList's block to the system, and
 * ServicesOfProgram cuts each registered command line down with ProgramOf before comparing it. A
 * refused change or enumeration raises an Error, while a single service that cannot be read is
 * passed over.
 */
#include "platform/ServiceRegistration.h"

#include "platform/Error.h"
#include "platform/UniqueHandle.h"

namespace plat {

// The names "Tcpip" and "Afd" give 5 + 1 + 3 + 1 + 1 = 11 characters. The length has to come from
// the string itself, since a plain copy of its c_str() would stop after the first name.
std::wstring DependencyList(const std::vector<std::wstring>& names) {
    std::wstring list;
    for (const std::wstring& name : names) {
        list += name;
        list += L'\0';
    }
    list += L'\0';
    return list;
}

std::wstring MissingService(SC_HANDLE scm, const std::vector<std::wstring>& names) {
    for (const std::wstring& name : names) {
        UniqueServiceHandle service(::OpenServiceW(scm, name.c_str(), SERVICE_QUERY_STATUS));
        // Other refusals, such as access denied, do not prove the name absent and are not
        // reported.
        if (!service && ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return name;
    }
    return {};
}

void SetDependencies(SC_HANDLE service, const std::vector<std::wstring>& names) {
    const std::wstring list = DependencyList(names);
    // SERVICE_NO_CHANGE and the null pointers leave the other settings alone. An empty list still
    // passes a pointer, because null here would keep the old dependencies.
    if (!::ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                nullptr, nullptr, nullptr, list.c_str(), nullptr, nullptr, nullptr))
        throw Error::FromLastError(L"ChangeServiceConfigW");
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

std::vector<std::wstring> ServicesOfProgram(SC_HANDLE scm, const std::wstring& exe) {
    std::vector<BYTE> buffer;
    DWORD needed = 0;
    DWORD count = 0;
    DWORD resume = 0;
    std::vector<std::wstring> names;
    for (;;) {
        const BOOL ok = ::EnumServicesStatusExW(
            scm, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
            buffer.empty() ? nullptr : buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count,
            &resume, nullptr);
        const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        // ERROR_MORE_DATA is part of the normal course: the entries delivered so far are handled
        // below, then the loop asks again.
        if (!ok && error != ERROR_MORE_DATA) throw Error::FromCode(L"EnumServicesStatusExW", error);
        const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
        for (DWORD i = 0; i < count; ++i) {
            const std::wstring name = entries[i].lpServiceName;
            UniqueServiceHandle service(::OpenServiceW(scm, name.c_str(), SERVICE_QUERY_CONFIG));
            if (!service) continue;  // gone meanwhile, or not ours to read
            DWORD size = 0;
            ::QueryServiceConfigW(service.get(), nullptr, 0, &size);
            std::vector<BYTE> config(size);
            auto* info = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data());
            if (size == 0 || !::QueryServiceConfigW(service.get(), info, size, &size)) continue;
            // lpBinaryPathName points into `config`, so the program is copied out before that
            // buffer goes.
            const std::wstring program = ProgramOf(info->lpBinaryPathName ? info->lpBinaryPathName
                                                                          : L"");
            if (::CompareStringOrdinal(program.c_str(), static_cast<int>(program.size()), exe.c_str(),
                                       static_cast<int>(exe.size()), TRUE) == CSTR_EQUAL)
                names.push_back(name);
        }
        if (ok) return names;
        // The first call only asks for the size; later ones go on from `resume`.
        buffer.assign(needed, 0);
        count = 0;
    }
}

}  // namespace plat
