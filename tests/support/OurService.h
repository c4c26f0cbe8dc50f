#pragma once
// The service "Service1C" as the tests that run the real Service.exe under
// the service manager see it: opened, queried, waited for.

#include <windows.h>

#include "platform/UniqueHandle.h"

namespace testing_support {

inline plat::UniqueServiceHandle OpenOurs(DWORD access) {
    plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    return plat::UniqueServiceHandle(::OpenServiceW(scm.get(), L"Service1C", access));
}

// Its status; all zero when it is not registered.
inline SERVICE_STATUS_PROCESS Query() {
    SERVICE_STATUS_PROCESS status{};
    plat::UniqueServiceHandle s = OpenOurs(SERVICE_QUERY_STATUS);
    DWORD needed = 0;
    if (s)
        ::QueryServiceStatusEx(s.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                               sizeof(status), &needed);
    return status;
}

inline bool WaitState(DWORD state, DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 20) {
        if (Query().dwCurrentState == state) return true;
        ::Sleep(20);
    }
    return false;
}

}  // namespace testing_support
