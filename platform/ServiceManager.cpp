#include "platform/ServiceManager.h"

#include "platform/Error.h"
#include "platform/Grown.h"

namespace plat {

namespace {

class Sleeping final : public WaitClock {
public:
    bool Pause(DWORD ms) override {
        ::Sleep(ms);
        return true;
    }
    ULONGLONG NowMs() override { return ::GetTickCount64(); }
};

}  // namespace

std::wstring DependencyList(const std::vector<std::wstring>& names) {
    std::wstring list;
    for (const std::wstring& name : names) {
        list += name;
        list += L'\0';
    }
    list += L'\0';
    return list;
}

void SetServiceConfig(SC_HANDLE service, const ServiceConfigChange& change) {
    const std::wstring dependencies = change.dependencies ? DependencyList(*change.dependencies)
                                                          : std::wstring();
    Win32Check(::ChangeServiceConfigW(
                   service, SERVICE_NO_CHANGE, change.startType, SERVICE_NO_CHANGE, nullptr, nullptr,
                   nullptr, change.dependencies ? dependencies.c_str() : nullptr,
                   change.account ? change.account->c_str() : nullptr, change.password, nullptr),
               L"ChangeServiceConfigW");
}

void SetServiceConfig2(SC_HANDLE service, DWORD infoLevel, void* info) {
    Win32Check(::ChangeServiceConfig2W(service, infoLevel, info), L"ChangeServiceConfig2W");
}

bool OpenedService::Query(SERVICE_STATUS& status) const {
    SERVICE_STATUS fresh{};
    if (!::QueryServiceStatus(get(), &fresh)) return false;
    status = fresh;
    return true;
}

bool OpenedService::Query(SERVICE_STATUS_PROCESS& status) const {
    SERVICE_STATUS_PROCESS fresh{};
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&fresh),
                                sizeof fresh, &needed))
        return false;
    status = fresh;
    return true;
}

bool OpenedService::Start() const { return ::StartServiceW(get(), 0, nullptr) != FALSE; }

bool OpenedService::Control(DWORD code, SERVICE_STATUS& status) const {
    return ::ControlService(get(), code, &status) != FALSE;
}

ServiceConfigInfo OpenedService::Config() const {
    // On success the size stays the buffer's: the strings are at its end.
    const auto fill = [this](BYTE* bytes, DWORD& size) -> DWORD {
        DWORD needed = 0;
        if (::QueryServiceConfigW(get(), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(bytes), size, &needed))
            return ERROR_SUCCESS;
        size = needed;
        return ::GetLastError();
    };
    std::vector<BYTE> buffer;
    StatusCheck(static_cast<LONG>(GrownBytes(buffer, fill)), L"QueryServiceConfigW");
    const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
    ServiceConfigInfo info;
    info.startType = config->dwStartType;
    info.binaryPath = config->lpBinaryPathName ? config->lpBinaryPathName : L"";
    info.account = config->lpServiceStartName ? config->lpServiceStartName : L"";
    return info;
}

void OpenedService::Remove() const { Win32Check(TryRemove(), L"DeleteService"); }

bool OpenedService::TryRemove() const { return ::DeleteService(get()) != FALSE; }

ServiceManager ServiceManager::Connect(DWORD access, const std::wstring& machine) {
    ServiceManager manager = TryConnect(access, machine);
    Win32Check(manager.get(), L"OpenSCManagerW");
    return manager;
}

ServiceManager ServiceManager::TryConnect(DWORD access, const std::wstring& machine) {
    return ServiceManager(
        ::OpenSCManagerW(machine.empty() ? nullptr : machine.c_str(), nullptr, access));
}

OpenedService ServiceManager::TryOpen(const std::wstring& name, DWORD access) const {
    return OpenedService(::OpenServiceW(get(), name.c_str(), access));
}

OpenedService ServiceManager::Open(const std::wstring& name, DWORD access) const {
    OpenedService service = TryOpen(name, access);
    Win32Check(service.get(), L"OpenServiceW");
    return service;
}

OpenedService ServiceManager::OpenIfExists(const std::wstring& name, DWORD access) const {
    OpenedService service = TryOpen(name, access);
    Win32CheckIf(!service && ::GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST, L"OpenServiceW");
    return service;
}

OpenedService ServiceManager::TryCreate(const std::wstring& name, const std::wstring& displayName,
                                        DWORD type, DWORD startType, DWORD errorControl,
                                        const std::wstring& commandLine) const {
    return OpenedService(::CreateServiceW(get(), name.c_str(), displayName.c_str(), SERVICE_ALL_ACCESS,
                                          type, startType, errorControl, commandLine.c_str(), nullptr,
                                          nullptr, nullptr, nullptr, nullptr));
}

std::vector<ServiceEntry> ServiceManager::Services(DWORD type) const {
    // Each try lists from the start. "More data" says what the entries not
    // returned need, so the room grows by that; on success the size stays
    // the buffer's, whose end holds the names.
    DWORD count = 0;
    const auto fill = [&](BYTE* bytes, DWORD& size) -> DWORD {
        DWORD needed = 0, resume = 0;
        count = 0;
        if (::EnumServicesStatusExW(get(), SC_ENUM_PROCESS_INFO, type, SERVICE_STATE_ALL, bytes, size,
                                    &needed, &count, &resume, nullptr))
            return ERROR_SUCCESS;
        size += needed;
        return ::GetLastError();
    };
    std::vector<BYTE> buffer;
    StatusCheck(static_cast<LONG>(GrownBytes(buffer, fill)), L"EnumServicesStatusExW");
    const auto* listed = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    std::vector<ServiceEntry> entries;
    for (DWORD i = 0; i < count; ++i)
        entries.push_back({listed[i].lpServiceName,
                           listed[i].lpDisplayName ? listed[i].lpDisplayName : L"",
                           listed[i].ServiceStatusProcess});
    return entries;
}

WaitClock& SleepingClock() {
    static Sleeping clock;
    return clock;
}

WaitEnd WaitForState(const OpenedService& service, DWORD target, const WaitRules& rules,
                     WaitClock& clock) {
    SERVICE_STATUS status{};
    if (!service.Query(status)) return WaitEnd::QueryFailed;
    const auto query = [&service](SERVICE_STATUS& s) { return service.Query(s); };
    return WaitForState(query, clock, status, target, rules);
}

WaitEnd StopAndWait(const OpenedService& service, const WaitRules& rules, WaitClock& clock) {
    SERVICE_STATUS status{};
    service.Control(SERVICE_CONTROL_STOP, status);
    return WaitForState(service, SERVICE_STOPPED, rules, clock);
}

WaitEnd StartAndWait(const OpenedService& service, const WaitRules& rules, WaitClock& clock) {
    if (!service.Start()) return WaitEnd::Refused;
    WaitRules starting = rules;
    starting.stoppedEnds = true;
    return WaitForState(service, SERVICE_RUNNING, starting, clock);
}

}  // namespace plat
