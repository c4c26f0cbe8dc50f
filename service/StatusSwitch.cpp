#include "service/StatusSwitch.h"

#include <algorithm>
#include <memory>

#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/ServiceManager.h"
#include "platform/ServiceRegistration.h"
#include "platform/Text.h"

namespace {

// The state's stable name in the JSON form.
const wchar_t* StateKey(DWORD state) {
    switch (state) {
        case SERVICE_STOPPED: return L"stopped";
        case SERVICE_START_PENDING: return L"start_pending";
        case SERVICE_STOP_PENDING: return L"stop_pending";
        case SERVICE_RUNNING: return L"running";
        case SERVICE_CONTINUE_PENDING: return L"continue_pending";
        case SERVICE_PAUSE_PENDING: return L"pause_pending";
        case SERVICE_PAUSED: return L"paused";
        default: return L"unknown";
    }
}

std::wstring JsonTextOrNull(const std::wstring& text) {
    return text.empty() ? L"null" : JsonString(text);
}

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

}  // namespace

bool HasStatusSwitch(const std::vector<std::wstring>& args) {
    for (const std::wstring& arg : args)
        if (plat::IsSwitch(arg, L"status")) return true;
    return false;
}

StatusSources SystemStatusSources() {
    // One connection for every service asked (/status /all asks each of the
    // folder's); query rights only: any user may ask, and nothing here can
    // change a service.
    auto scm = std::make_shared<plat::ServiceManager>();
    auto query = [scm](const std::wstring& name, SERVICE_STATUS_PROCESS& status) {
        if (!*scm) *scm = plat::ServiceManager::TryConnect();
        const plat::OpenedService service = scm->TryOpen(name, SERVICE_QUERY_STATUS);
        return service && service.Query(status);
    };
    return {query, ReadClientStatus};
}

int DescribeStatus(const std::wstring& serviceName, const StatusSources& sources, std::wstring& line,
                   StatusFacts* facts) {
    StatusFacts unused;
    StatusFacts& seen = facts ? *facts : unused;
    SERVICE_STATUS_PROCESS& service = seen.service;
    if (!(seen.installed = sources.query(serviceName, service))) {
        line = serviceName + L": не установлена";
        return kStatusNotRunning;
    }
    line = serviceName + L": " + StateText(service.dwCurrentState);
    if (service.dwCurrentState != SERVICE_RUNNING) return kStatusNotRunning;
    ClientStatus& client = seen.client;
    if (!sources.record(serviceName, client) || client.servicePid != service.dwProcessId ||
        !client.clientPid) {
        client = {};
        line += L", 1с не запущена";
        return kStatusNoClient;
    }
    seen.clientRuns = true;
    line += L", 1с: процесс " + std::to_wstring(client.clientPid) + L" с " + client.since +
            L", перезапусков " + std::to_wstring(client.relaunches);
    if (client.window.empty() && !client.notAnswering) return kStatusHealthy;
    if (!client.window.empty()) line += L", окно \"" + client.window + L"\"";
    if (client.notAnswering) line += L", не отвечает";
    return kStatusBlocked;
}

std::wstring JsonString(std::wstring_view text) {
    static const wchar_t hex[] = L"0123456789abcdef";
    std::wstring out = L"\"";
    for (const wchar_t c : text) {
        switch (c) {
            case L'"': out += L"\\\""; continue;
            case L'\\': out += L"\\\\"; continue;
            case L'\n': out += L"\\n"; continue;
            case L'\r': out += L"\\r"; continue;
            case L'\t': out += L"\\t"; continue;
            default: break;
        }
        if (c >= 0x20 && c < 0x7F) {
            out += c;
            continue;
        }
        out += L"\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
    }
    return out + L"\"";
}

std::wstring StatusJson(const ServiceIdentity& identity, int code, const StatusFacts& facts) {
    const ClientStatus& client = facts.client;
    const bool runs = facts.clientRuns;
    std::wstring json = L"{\"instance\":" + JsonString(identity.Instance());
    json += L",\"service\":" + JsonString(identity.ServiceName());
    json += L",\"displayName\":" + JsonString(identity.DisplayName());
    json += L",\"state\":" +
            JsonString(facts.installed ? StateKey(facts.service.dwCurrentState) : L"not_installed");
    json += L",\"code\":" + std::to_wstring(code);
    json += L",\"clientPid\":" + (runs ? std::to_wstring(client.clientPid) : L"null");
    json += L",\"since\":" + (runs ? JsonTextOrNull(client.since) : L"null");
    json += L",\"relaunches\":" + (runs ? std::to_wstring(client.relaunches) : L"null");
    json += L",\"window\":" + (runs ? JsonTextOrNull(client.window) : L"null");
    json += L",\"hung\":" + std::wstring(runs && client.notAnswering ? L"true" : L"false");
    // The status record keeps no restart of its own yet: the keys are there
    // for monitoring to rely on.
    json += L",\"lastRestart\":null,\"lastRestartReason\":null";
    return json + L"}";
}

int WorseStatus(int a, int b) {
    const auto rank = [](int code) {
        switch (code) {
            case kStatusHealthy: return 0;
            case kStatusBlocked: return 1;
            case kStatusNoClient: return 2;
            default: return 3;
        }
    };
    return rank(a) >= rank(b) ? a : b;
}

int RunStatusSwitch(const std::vector<std::wstring>& args, const std::vector<ServiceIdentity>& instances,
                    const StatusSources& sources, std::wstring& text) {
    bool all = false, json = false;
    for (const std::wstring& arg : args) {
        all = all || plat::IsSwitch(arg, L"all");
        json = json || plat::IsSwitch(arg, L"json");
    }
    std::vector<ServiceIdentity> asked{ThisInstance()};
    if (all && !instances.empty()) asked = instances;
    if (all && instances.empty()) asked = {ServiceIdentity()};
    int worst = kStatusHealthy;
    std::wstring lines, objects;
    for (const ServiceIdentity& identity : asked) {
        std::wstring line;
        StatusFacts facts;
        const int code = DescribeStatus(identity.ServiceName(), sources, line, &facts);
        worst = WorseStatus(worst, code);
        lines += (lines.empty() ? L"" : L"\r\n") + line;
        objects += (objects.empty() ? L"" : L",\r\n") + StatusJson(identity, code, facts);
    }
    text = !json ? lines : all ? L"[" + objects + L"]" : objects;
    return worst;
}

std::vector<ServiceIdentity> InstancesOfThisFolder(StatusSources* sources) {
    std::vector<ServiceIdentity> found;
    const plat::ServiceManager scm = plat::ServiceManager::TryConnect(SC_MANAGER_CONNECT |
                                                                      SC_MANAGER_ENUMERATE_SERVICE);
    if (!scm) return found;
    std::vector<plat::ServiceEntry> services;
    try {
        services = scm.Services();
    } catch (const plat::Error&) {
        return found;  // the list cannot be read: the default's line says what can be said
    }
    const std::wstring exe = plat::ExePath();
    auto listed = std::make_shared<std::vector<plat::ServiceEntry>>();
    for (const plat::ServiceEntry& entry : services) {
        // Only our names can be ours: the others' registrations are not read.
        const std::optional<ServiceIdentity> identity = IdentityOfService(entry.name);
        if (!identity || !plat::RunsProgram(scm, entry.name, exe)) continue;
        listed->push_back(entry);
        if (identity->IsDefault())
            found.insert(found.begin(), *identity);
        else
            found.push_back(*identity);
    }
    const auto named = found.begin() + (!found.empty() && found.front().IsDefault() ? 1 : 0);
    std::sort(named, found.end(), [](const ServiceIdentity& a, const ServiceIdentity& b) {
        return ::CompareStringOrdinal(a.Instance().c_str(), -1, b.Instance().c_str(), -1, TRUE) ==
               CSTR_LESS_THAN;
    });
    if (sources) {
        // The states the list came with: no second question per service.
        sources->query = [listed, ask = sources->query](const std::wstring& name,
                                                        SERVICE_STATUS_PROCESS& status) {
            for (const plat::ServiceEntry& entry : *listed)
                if (plat::EqualsNoCase(entry.name, name)) {
                    status = entry.status;
                    return true;
                }
            return ask(name, status);
        };
    }
    return found;
}
