#pragma once
// A service registered for the duration of a test, stopped and deleted at its end.

#include <windows.h>

#include <string>

#include "platform/UniqueHandle.h"

namespace testing_support {

class ScopedService {
public:
    ScopedService(const std::wstring& name, const std::wstring& commandLine) : name_(name) {
        Remove(name);
        plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        plat::UniqueServiceHandle service(
            ::CreateServiceW(scm.get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                             SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                             commandLine.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        created_ = static_cast<bool>(service);
    }
    ~ScopedService() { Remove(name_); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

    bool Created() const { return created_; }

    // Stops the service if it runs (waiting up to 30 s) and deletes it.
    static void Remove(const std::wstring& name) {
        plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        plat::UniqueServiceHandle service(::OpenServiceW(scm.get(), name.c_str(), SERVICE_ALL_ACCESS));
        if (!service) return;
        // A service still starting refuses the stop: ask again once it runs.
        SERVICE_STATUS status{};
        for (int i = 0; i < 300; ++i) {
            if (!::QueryServiceStatus(service.get(), &status) ||
                status.dwCurrentState == SERVICE_STOPPED)
                break;
            if (status.dwCurrentState == SERVICE_RUNNING)
                ::ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
            ::Sleep(100);
        }
        ::DeleteService(service.get());
    }

private:
    std::wstring name_;
    bool created_ = false;
};

// A path of the build tree as this program sees it ("/x/y" is "Z:\x\y" under Wine).
inline std::wstring BuildPath(const char* path) {
    std::wstring out;
    for (const char* p = path; *p; ++p) out += static_cast<wchar_t>(*p == '/' ? '\\' : *p);
    return path[0] == '/' ? L"Z:" + out : out;
}

}  // namespace testing_support
