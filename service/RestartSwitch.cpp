/*
 * Asks the running service to restart its client, then waits for proof in the status record.
 * RunRestart reads the record first as a baseline, sends the control, starts the watch and loops
 * until the relaunch count grows, the service leaves the running state or the time runs out. The
 * system is reached only through RestartSources, so the loop itself holds no handles.
 */
#include "service/RestartSwitch.h"

#include <memory>

#include "platform/Error.h"
#include "platform/ServiceManager.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "service/StatusSwitch.h"
#include "shared/ServiceOptions.h"

namespace {

// The launch after the close: the restart pause (at most a minute) and the
// client's own start.
constexpr DWORD kLaunchMarginMs = 120000;

std::wstring ServiceKey(const std::wstring& serviceName) {
    return L"SYSTEM\\CurrentControlSet\\Services\\" + serviceName;
}

// Each failure returns the system's error at once; the value is taken before the handles close on
// return, so closing them cannot change it.
DWORD SendRestart(const std::wstring& name) {
    const plat::ServiceManager scm = plat::ServiceManager::TryConnect();
    if (!scm) return ::GetLastError();
    // Only this right: a caller who may not control the service is refused here.
    const plat::OpenedService service = scm.TryOpen(name, SERVICE_USER_DEFINED_CONTROL);
    if (!service) return ::GetLastError();
    SERVICE_STATUS status{};
    return service.Control(kRestartControl, status) ? NO_ERROR : ::GetLastError();
}

// The record lives under the service's key: a change below it (a value
// written, the record made or removed) wakes the wait. Armed before the
// record is read, again after each wake, so no change falls between.
std::function<void(DWORD)> WatchRecord(const std::wstring& name) {
    struct Watch {
        plat::UniqueRegKey key;
        plat::UniqueHandle changed{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
        // A registry notification reports one change and is then spent, so it has to be asked for
        // again after each wake. False when the key or the event could not be had.
        bool Arm() {
            return changed && key &&
                   ::RegNotifyChangeKeyValue(key.get(), TRUE,
                                             REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                             changed.get(), TRUE) == ERROR_SUCCESS;
        }
    };
    // std::function needs a copyable callable, so the key and the event sit in one shared object
    // that every copy of the waiter uses and the last one closes.
    auto watch = std::make_shared<Watch>();
    ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, ServiceKey(name).c_str(), 0, KEY_NOTIFY, watch->key.put());
    const bool armed = watch->Arm();
    return [watch, armed](DWORD ms) {
        // No notification to be had: look again a little later.
        if (!armed) {
            ::Sleep(ms < 500 ? ms : 500);
            return;
        }
        ::WaitForSingleObject(watch->changed.get(), ms);
        watch->Arm();
    };
}

std::wstring Refused(const std::wstring& name, DWORD error) {
    if (error == ERROR_ACCESS_DENIED) return name + L": нет права управлять службой, 1с не перезапущена";
    // The service may stop between the state query and the control, so these errors read as not
    // running rather than as a system failure.
    if (error == ERROR_SERVICE_NOT_ACTIVE || error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL)
        return name + L": не работает, 1с не перезапущена";
    return name + L": 1с не перезапущена: " + plat::SystemErrorText(error);
}

}  // namespace

bool HasRestartSwitch(const std::vector<std::wstring>& args) {
    for (const std::wstring& arg : args)
        if (plat::IsSwitch(arg, L"restart")) return true;
    return false;
}

RestartSources SystemRestartSources() {
    // Filled by position: the order must follow the fields of RestartSources.
    return {SystemStatusSources().query, SendRestart, ReadClientStatus, WatchRecord, ::GetTickCount64};
}

DWORD RestartWaitLimitMs(DWORD stopTimeoutSec) {
    // Summed in 64 bits and then capped, so a huge stop timeout cannot wrap to a short wait. A
    // stop limit of 90000 ms gives 210000.
    const ULONGLONG ms = ULONGLONG{StopLimitWithMarginMs(stopTimeoutSec)} + kLaunchMarginMs;
    return ms > MAXDWORD ? MAXDWORD : static_cast<DWORD>(ms);
}

int RunRestart(const std::wstring& serviceName, DWORD limitMs, const RestartSources& sources,
               std::wstring& line) {
    SERVICE_STATUS_PROCESS service{};
    if (!sources.query(serviceName, service)) {
        line = serviceName + L": не установлена";
        return kRestartNotRunning;
    }
    if (service.dwCurrentState != SERVICE_RUNNING) {
        line = serviceName + L": " + ServiceStateText(service.dwCurrentState) + L", 1с не перезапущена";
        return kRestartNotRunning;
    }
    // Read before the control is sent: a quick relaunch would otherwise already be in the baseline
    // and never be noticed.
    ClientStatus before;
    // A record written under another process id belongs to an earlier run of the service, and its
    // count says nothing about this one.
    if (!sources.record(serviceName, before) || before.servicePid != service.dwProcessId)
        before = ClientStatus{};
    if (const DWORD error = sources.control(serviceName); error != NO_ERROR) {
        line = Refused(serviceName, error);
        return kRestartNotRunning;
    }
    const ULONGLONG begin = sources.nowMs();
    // The watch starts before the loop's first read of the record, so a relaunch is either seen by
    // that read or wakes the wait.
    const std::function<void(DWORD)> waitForChange = sources.watch(serviceName);
    for (;;) {
        ClientStatus now;
        // With 3 relaunches in the baseline, 4 or more from the same service process is the
        // answer; a record left by another process is ignored.
        if (sources.record(serviceName, now) && now.servicePid == service.dwProcessId &&
            now.relaunches > before.relaunches) {
            // Launched again with no process: the launch failed, and the log says why.
            if (!now.clientPid) {
                line = serviceName + L": 1с закрыта, но не запустилась снова (причина в журнале службы)";
                return kRestartNotRunning;
            }
            line = serviceName + L": 1с перезапущена, процесс " + std::to_wstring(now.clientPid);
            return kRestartDone;
        }
        SERVICE_STATUS_PROCESS state{};
        if (!sources.query(serviceName, state) || state.dwCurrentState != SERVICE_RUNNING) {
            line = serviceName + L": " + ServiceStateText(state.dwCurrentState) +
                   L", новая 1с не запущена";
            return kRestartNotRunning;
        }
        // The limit is compared before the subtraction below, which therefore stays above zero:
        // 149000 ms spent of 150000 leaves a wait of 1000.
        const ULONGLONG spent = sources.nowMs() - begin;
        if (spent >= limitMs) {
            line = serviceName + L": новая 1с не запустилась за " + std::to_wstring(limitMs / 1000) +
                   L" с";
            return kRestartNotRunning;
        }
        // A return from here proves nothing, since other changes under the key and plain timeouts
        // also end the wait; the loop reads everything again.
        waitForChange(static_cast<DWORD>(limitMs - spent));
    }
}
