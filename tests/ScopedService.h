#pragma once
// A service registered for the duration of a test, stopped and deleted at its end.

#include <windows.h>

#include <string>

#include "platform/ServiceManager.h"

namespace testing_support {

class ScopedService {
public:
    ScopedService(const std::wstring& name, const std::wstring& commandLine) : name_(name) {
        Remove(name);
        created_ = static_cast<bool>(plat::ServiceManager::TryConnect(SC_MANAGER_ALL_ACCESS)
                                         .TryCreate(name, name, SERVICE_WIN32_OWN_PROCESS,
                                                    SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                                    commandLine));
    }
    ~ScopedService() { Remove(name_); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

    bool Created() const { return created_; }

    // Stops the service if it runs (waiting up to 30 s) and deletes it.
    static void Remove(const std::wstring& name) {
        const plat::ServiceManager scm = plat::ServiceManager::TryConnect(SC_MANAGER_ALL_ACCESS);
        const plat::OpenedService service = scm.TryOpen(name, SERVICE_ALL_ACCESS);
        if (!service) return;
        // A service still starting refuses the stop: ask again once it runs.
        SERVICE_STATUS status{};
        for (int i = 0; i < 300; ++i) {
            if (!service.Query(status) || status.dwCurrentState == SERVICE_STOPPED) break;
            if (status.dwCurrentState == SERVICE_RUNNING) service.Control(SERVICE_CONTROL_STOP, status);
            ::Sleep(100);
        }
        service.TryRemove();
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
