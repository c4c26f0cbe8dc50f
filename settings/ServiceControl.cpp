#include "settings/ServiceControl.h"

#include <vector>

#include "platform/MessagePump.h"
#include "platform/ServiceManager.h"
#include "shared/ServiceOptions.h"

namespace {

class SystemService final : public ServiceManagerApi::Service {
public:
    SystemService(plat::ServiceManager manager, plat::OpenedService service)
        : manager_(std::move(manager)), service_(std::move(service)) {}

    bool QueryStatus(SERVICE_STATUS& status) override { return service_.Query(status); }
    bool Start() override { return service_.Start(); }
    bool Stop(SERVICE_STATUS& status) override { return service_.Control(SERVICE_CONTROL_STOP, status); }

private:
    // Declared in this order so that the service handle is closed first.
    plat::ServiceManager manager_;
    plat::OpenedService service_;
};

class SystemManager final : public ServiceManagerApi {
public:
    std::unique_ptr<Service> Open(const std::wstring& machine, const std::wstring& name,
                                  DWORD access) override {
        plat::ServiceManager manager = plat::ServiceManager::TryConnect(SC_MANAGER_CONNECT, machine);
        if (!manager) return nullptr;
        plat::OpenedService service = manager.TryOpen(name, access);
        if (!service) return nullptr;
        return std::make_unique<SystemService>(std::move(manager), std::move(service));
    }
};

class PumpingWait final : public ServiceWait {
public:
    bool ProcessMessages() override { return plat::ProcessMessages(); }
    bool Sleep(DWORD ms) override { return plat::SleepProcessingMessages(ms, kWaitSliceMs); }
    bool WaitFor(HANDLE done) override { return plat::WaitProcessingMessages(done); }
    // The 64-bit tick count does not wrap after 49.7 days as the 32-bit one does, so differences
    // stay valid.
    ULONGLONG NowMs() override { return ::GetTickCount64(); }
};

// The window's wait: its messages flow between the queries, and a program
// that quits stops it.
class WindowClock final : public plat::WaitClock {
public:
    explicit WindowClock(ServiceWait& wait) : wait_(wait) {}
    bool KeepWaiting() override { return wait_.ProcessMessages(); }
    bool Pause(DWORD ms) override { return wait_.Sleep(ms); }
    ULONGLONG NowMs() override { return wait_.NowMs(); }

private:
    ServiceWait& wait_;
};

// Waits while the service is on its way to the target state, querying it
// after each wait hint as the service asks.
void WaitForState(ServiceManagerApi::Service& service, ServiceWait& wait, SERVICE_STATUS& status,
                  DWORD target, bool stoppedEnds, DWORD limitMs) {
    WindowClock clock(wait);
    plat::WaitRules rules;
    rules.limitMs = limitMs;
    // A service that gave up starting will not run without a new start.
    rules.stoppedEnds = stoppedEnds;
    rules.checkPointMustNotFall = true;
    plat::WaitForState([&service](SERVICE_STATUS& s) { return service.QueryStatus(s); }, clock, status,
                       target, rules);
}

}  // namespace

ServiceManagerApi& SystemServiceManager() {
    static SystemManager manager;
    return manager;
}

ServiceWait& PumpingServiceWait() {
    static PumpingWait wait;
    return wait;
}

DWORD ServiceWaitLimitMs(DWORD stopTimeoutSec) { return StopLimitWithMarginMs(stopTimeoutSec); }

DWORD ServiceWaitLimitMs() { return ServiceWaitLimitMs(LoadServiceOptions().StopTimeoutSec); }

DWORD QueryServiceState(ServiceManagerApi& scm, const std::wstring& machine, const std::wstring& name) {
    // Asks for the query right alone, so an account that may not start or stop the service can
    // still read its state.
    const auto service = scm.Open(machine, name, SERVICE_QUERY_STATUS);
    if (!service) return 0;
    SERVICE_STATUS status{};
    return service->QueryStatus(status) ? status.dwCurrentState : 0;
}

DWORD QueryServiceState(const std::wstring& machine, const std::wstring& name) {
    return QueryServiceState(SystemServiceManager(), machine, name);
}

bool StartServiceAndWait(ServiceManagerApi& scm, ServiceWait& wait, const std::wstring& machine,
                         const std::wstring& name, DWORD limitMs) {
    SERVICE_STATUS status{};
    // Stands as the answer when the open, the start or the first query fails: not running.
    status.dwCurrentState = SERVICE_STOPPED;
    if (const auto service = scm.Open(machine, name, SERVICE_START | SERVICE_QUERY_STATUS)) {
        // Start returns before the service is up, so the query supplies the pending state, check
        // point and wait hint that the wait begins from.
        if (service->Start() && service->QueryStatus(status))
            WaitForState(*service, wait, status, SERVICE_RUNNING, true, limitMs);
    }
    return status.dwCurrentState == SERVICE_RUNNING;
}

bool StartServiceAndWait(const std::wstring& machine, const std::wstring& name) {
    return StartServiceAndWait(SystemServiceManager(), PumpingServiceWait(), machine, name,
                               ServiceWaitLimitMs());
}

bool StopServiceAndWait(ServiceManagerApi& scm, ServiceWait& wait, const std::wstring& machine,
                        const std::wstring& name, DWORD limitMs) {
    // Zero is no service state, so a failed open gives false. For a service already stopped, Stop
    // fails but leaves SERVICE_STOPPED here: the wait is skipped and the result is true.
    SERVICE_STATUS status{};
    if (const auto service = scm.Open(machine, name, SERVICE_STOP | SERVICE_QUERY_STATUS)) {
        if (service->Stop(status) && service->QueryStatus(status))
            WaitForState(*service, wait, status, SERVICE_STOPPED, false, limitMs);
    }
    return status.dwCurrentState == SERVICE_STOPPED;
}

bool StopServiceAndWait(const std::wstring& machine, const std::wstring& name) {
    return StopServiceAndWait(SystemServiceManager(), PumpingServiceWait(), machine, name,
                              ServiceWaitLimitMs());
}

// The returned handle is closed at once, which does not end the started process.
void RunCommand(const std::wstring& commandLine) { StartCommand(commandLine); }

plat::UniqueHandle StartCommand(const std::wstring& commandLine) {
    // CreateProcessW may write to its command line, so it gets a modifiable, null-terminated copy.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // With no application name, the program is taken from the start of the command line, so a path
    // with blanks has to be quoted there.
    if (!::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                          nullptr, nullptr, &startup, &process))
        return {};
    // Owned only to be closed on return; the caller gets the process handle alone.
    plat::UniqueHandle thread(process.hThread);
    return plat::UniqueHandle(process.hProcess);
}
