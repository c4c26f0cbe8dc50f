#include "service/StatusSwitch.h"

#include "platform/ServiceManager.h"
#include "platform/Text.h"

namespace {

const wchar_t* StateText(DWORD state) {
    switch (state) {
        case SERVICE_STOPPED: return L"остановлена";
        case SERVICE_START_PENDING: return L"запускается";
        case SERVICE_STOP_PENDING: return L"останавливается";
        case SERVICE_RUNNING: return L"работает";
        case SERVICE_CONTINUE_PENDING: return L"возобновляется";
        case SERVICE_PAUSE_PENDING: return L"приостанавливается";
        case SERVICE_PAUSED: return L"приостановлена";
        default: return L"в неизвестном состоянии";
    }
}

bool QueryService(const std::wstring& name, SERVICE_STATUS_PROCESS& status) {
    // Query rights only: any user may ask, and nothing here can change it.
    const plat::ServiceManager scm = plat::ServiceManager::TryConnect();
    if (!scm) return false;
    const plat::OpenedService service = scm.TryOpen(name, SERVICE_QUERY_STATUS);
    return service && service.Query(status);
}

}  // namespace

bool HasStatusSwitch(const std::vector<std::wstring>& args) {
    for (const std::wstring& arg : args)
        if (plat::IsSwitch(arg, L"status")) return true;
    return false;
}

StatusSources SystemStatusSources() { return {QueryService, ReadClientStatus}; }

int DescribeStatus(const std::wstring& serviceName, const StatusSources& sources, std::wstring& line) {
    SERVICE_STATUS_PROCESS service{};
    if (!sources.query(serviceName, service)) {
        line = serviceName + L": не установлена";
        return kStatusNotRunning;
    }
    line = serviceName + L": " + StateText(service.dwCurrentState);
    if (service.dwCurrentState != SERVICE_RUNNING) return kStatusNotRunning;
    ClientStatus client;
    if (!sources.record(serviceName, client) || client.servicePid != service.dwProcessId ||
        !client.clientPid) {
        line += L", 1с не запущена";
        return kStatusNoClient;
    }
    line += L", 1с: процесс " + std::to_wstring(client.clientPid) + L" с " + client.since +
            L", перезапусков " + std::to_wstring(client.relaunches);
    if (client.window.empty() && !client.notAnswering) return kStatusHealthy;
    if (!client.window.empty()) line += L", окно \"" + client.window + L"\"";
    if (client.notAnswering) line += L", не отвечает";
    return kStatusBlocked;
}
