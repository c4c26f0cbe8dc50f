#pragma once
// The service "Service1C" as the tests that run the real Service.exe under
// the service manager see it: opened, queried, waited for.

#include <windows.h>

#include <string>

#include "platform/Error.h"
#include "platform/UniqueHandle.h"
#include "support/TestSupport.h"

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

// Runs a program and waits for its exit code; one that overstays `ms` is
// ended and gives STILL_ACTIVE, one that cannot start its error.
inline DWORD RunAndWait(const std::wstring& commandLine, DWORD ms) {
    try {
        return WaitExit(StartChild(commandLine), ms);  // one that overstays is ended with its Child
    } catch (const plat::Error& e) {
        return e.Code();
    }
}

// Whatever an earlier case left: stopped (or ended by its process id when it
// does not stop) and removed.
inline void RemoveOurs() {
    if (!OpenOurs(SERVICE_QUERY_STATUS)) return;
    if (Query().dwCurrentState != SERVICE_STOPPED) {
        SERVICE_STATUS status{};
        if (plat::UniqueServiceHandle s = OpenOurs(SERVICE_STOP))
            ::ControlService(s.get(), SERVICE_CONTROL_STOP, &status);
        if (!WaitState(SERVICE_STOPPED, 30000)) {
            plat::UniqueHandle p(::OpenProcess(PROCESS_TERMINATE, FALSE, Query().dwProcessId));
            if (p) ::TerminateProcess(p.get(), 1);
        }
    }
    if (plat::UniqueServiceHandle s = OpenOurs(DELETE)) ::DeleteService(s.get());
}

}  // namespace testing_support
