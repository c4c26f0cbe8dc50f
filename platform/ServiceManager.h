#pragma once
// The one door to the service control manager: connecting to it, opening a
// service with the rights asked, what is done to an opened service (query,
// start, any control, the wait for a state, the configuration, removal) and
// the list of registered services. No other file calls the manager itself.
//
// Two kinds of failure, chosen by the caller: the Try... forms and those
// returning bool are quiet (GetLastError says why, for a caller that passes
// over it or names the code itself); the others raise plat::Error with the
// call and its error.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/UniqueHandle.h"

namespace plat {

// The form CreateServiceW and ChangeServiceConfigW take: each name ended by
// a null, the list by one more. An empty list is one null: "none".
std::wstring DependencyList(const std::vector<std::wstring>& names);

// A change of a registration (ChangeServiceConfigW): only what is given
// changes.
struct ServiceConfigChange {
    DWORD startType = SERVICE_NO_CHANGE;
    // The services it starts after; an empty list removes them.
    std::optional<std::vector<std::wstring>> dependencies;
    // The account it runs as, with its password (nullptr: unchanged).
    std::optional<std::wstring> account;
    const wchar_t* password = nullptr;
};

// What a registration holds (QueryServiceConfigW).
struct ServiceConfigInfo {
    DWORD startType = 0;
    std::wstring binaryPath;
    std::wstring account;
    // No dependencies here: Wine's QueryServiceConfigW leaves them out.
};

// A registered service as the manager lists it, with its status.
struct ServiceEntry {
    std::wstring name;
    std::wstring displayName;
    SERVICE_STATUS_PROCESS status{};
};

// ChangeServiceConfigW and ChangeServiceConfig2W on any opened service;
// each raises plat::Error when the system refuses.
void SetServiceConfig(SC_HANDLE service, const ServiceConfigChange& change);
void SetServiceConfig2(SC_HANDLE service, DWORD infoLevel, void* info);

// One opened service; closing it closes its handle.
class OpenedService {
public:
    OpenedService() noexcept = default;
    explicit OpenedService(SC_HANDLE handle) noexcept : handle_(handle) {}

    explicit operator bool() const noexcept { return static_cast<bool>(handle_); }
    SC_HANDLE get() const noexcept { return handle_.get(); }

    // The current status; false (and the record unchanged) when the query fails.
    bool Query(SERVICE_STATUS& status) const;
    bool Query(SERVICE_STATUS_PROCESS& status) const;
    // StartServiceW without arguments; false when refused.
    bool Start() const;
    // ControlService with any code (stop, pause, continue, 128-255 of the
    // service's own); the system fills `status` also when it refuses.
    bool Control(DWORD code, SERVICE_STATUS& status) const;

    void Change(const ServiceConfigChange& change) const { SetServiceConfig(get(), change); }
    void Change2(DWORD infoLevel, void* info) const { SetServiceConfig2(get(), infoLevel, info); }
    // Raise plat::Error when the system refuses.
    ServiceConfigInfo Config() const;
    void Remove() const;
    // Quiet: false when refused.
    bool TryRemove() const;

private:
    UniqueServiceHandle handle_;
};

// A connection to a machine's service control manager.
class ServiceManager {
public:
    ServiceManager() noexcept = default;  // not connected
    // Raises plat::Error (OpenSCManagerW). An empty machine is this one.
    static ServiceManager Connect(DWORD access = SC_MANAGER_CONNECT, const std::wstring& machine = {});
    // Quiet: a manager that is not connected when refused.
    static ServiceManager TryConnect(DWORD access = SC_MANAGER_CONNECT,
                                     const std::wstring& machine = {});

    explicit operator bool() const noexcept { return static_cast<bool>(handle_); }
    SC_HANDLE get() const noexcept { return handle_.get(); }

    // Raises plat::Error (OpenServiceW).
    OpenedService Open(const std::wstring& name, DWORD access) const;
    // Quiet: an empty service when refused (also on a manager not connected).
    OpenedService TryOpen(const std::wstring& name, DWORD access) const;
    // An empty service when there is none of that name; raises for any other refusal.
    OpenedService OpenIfExists(const std::wstring& name, DWORD access) const;
    // CreateServiceW, quiet: an empty service when refused.
    OpenedService TryCreate(const std::wstring& name, const std::wstring& displayName, DWORD type,
                            DWORD startType, DWORD errorControl, const std::wstring& commandLine) const;

    // The registered services of the kinds given, in the manager's order.
    // Raises plat::Error (EnumServicesStatusExW).
    std::vector<ServiceEntry> Services(DWORD type = SERVICE_WIN32) const;

private:
    explicit ServiceManager(SC_HANDLE handle) noexcept : handle_(handle) {}
    UniqueServiceHandle handle_;
};

// How a wait for a service's state ends.
enum class WaitEnd {
    Reached,         // the state waited for
    GaveUp,          // stopped while the wait was for another state (a start that failed)
    CheckPointFell,  // the check point went down: the service began again or lies
    QueryFailed,     // the service can no longer be queried (gone, or the handle is)
    TimedOut,        // the overall limit passed
    Cancelled,       // the clock said stop waiting (the program quitting)
    Refused,         // the start or control that began it was refused (GetLastError says why)
};

// What ends a wait besides the state reached and a failed query.
struct WaitRules {
    DWORD limitMs = 0;
    // The pause between queries; kByWaitHint: the service's own wait hint.
    static constexpr DWORD kByWaitHint = MAXDWORD;
    DWORD pollMs = kByWaitHint;
    // A service that reports stopped ends a wait for another state.
    bool stoppedEnds = false;
    // A check point that goes down ends the wait.
    bool checkPointMustNotFall = false;
};

// How a wait lets time pass: the plain one sleeps; the window's keeps its
// messages flowing, tests script the time.
class WaitClock {
public:
    virtual ~WaitClock() = default;
    // Before each pause; false: stop waiting.
    virtual bool KeepWaiting() { return true; }
    // false: stop waiting.
    virtual bool Pause(DWORD ms) = 0;
    virtual ULONGLONG NowMs() = 0;
};
WaitClock& SleepingClock();

// The one wait loop: from `status` (the service's state just queried) until
// `target` or one of the rules ends it; `status` is the last one read.
template <typename Query>
WaitEnd WaitForState(Query&& query, WaitClock& clock, SERVICE_STATUS& status, DWORD target,
                     const WaitRules& rules) {
    const ULONGLONG begin = clock.NowMs();
    while (status.dwCurrentState != target) {
        if (!clock.KeepWaiting()) return WaitEnd::Cancelled;
        const DWORD checkPoint = status.dwCheckPoint;
        const ULONGLONG spent = clock.NowMs() - begin;
        if (spent >= rules.limitMs) return WaitEnd::TimedOut;
        const ULONGLONG left = rules.limitMs - spent;
        const DWORD pause = rules.pollMs == WaitRules::kByWaitHint ? status.dwWaitHint : rules.pollMs;
        if (!clock.Pause(static_cast<DWORD>(pause < left ? pause : left))) return WaitEnd::Cancelled;
        if (!query(status)) return WaitEnd::QueryFailed;
        if (rules.checkPointMustNotFall && checkPoint > status.dwCheckPoint)
            return WaitEnd::CheckPointFell;
        if (rules.stoppedEnds && status.dwCurrentState == SERVICE_STOPPED) return WaitEnd::GaveUp;
    }
    return WaitEnd::Reached;
}

// The same on an opened service, from a first query of its own.
WaitEnd WaitForState(const OpenedService& service, DWORD target, const WaitRules& rules,
                     WaitClock& clock = SleepingClock());

// The stop control (refused by a service not running: no failure here),
// then the wait for "stopped".
WaitEnd StopAndWait(const OpenedService& service, const WaitRules& rules,
                    WaitClock& clock = SleepingClock());
// The start, then the wait for "running" (a service that stops ends it).
WaitEnd StartAndWait(const OpenedService& service, const WaitRules& rules,
                     WaitClock& clock = SleepingClock());

}  // namespace plat
