#include "service/InstanceSwitch.h"

#include <exception>

#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/ServiceInstall.h"
#include "platform/ServiceManager.h"
#include "platform/ServiceRegistration.h"
#include "platform/Text.h"
#include "shared/ServiceIdentity.h"
#include "shared/ServiceOptions.h"

namespace {

constexpr DWORD kStopPollMs = 250;

bool Registered(const std::wstring& serviceName) {
    const plat::ServiceManager scm = plat::ServiceManager::TryConnect();
    if (!scm) return true;  // cannot tell: the switch's own work will say what is wrong
    return scm.TryOpen(serviceName, SERVICE_QUERY_STATUS) ||
           ::GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST;
}

// Each instance has its own settings file, so the wait follows that service's own stop timeout.
DWORD StopLimitMs(const ServiceIdentity& identity) {
    const ServiceOptions options = LoadServiceOptions(plat::ExeFolder() + identity.SettingsFileName());
    return StopLimitWithMarginMs(options.StopTimeoutSec);
}

}  // namespace

// Returns the text of the refusal, or an empty string once the instance is chosen.
std::wstring SelectInstance(std::vector<std::wstring>& args, bool mustExist) {
    const InstanceChoice choice = TakeInstanceSwitch(args);
    if (!choice.Refusal.empty()) return L"Ключ /instance: " + choice.Refusal + L".";
    const ServiceIdentity& identity = choice.Identity;
    // The default instance is let through without looking for its service.
    if (mustExist && !identity.IsDefault() && !Registered(identity.ServiceName()))
        return L"Экземпляр \"" + identity.Instance() + L"\" не установлен (нет службы \"" +
               identity.ServiceName() + L"\"). Сначала: Service.exe /install /instance " +
               identity.Instance() + L".";
    // Comes after both checks, so a refused instance is never made the chosen one.
    ChooseInstance(identity);
    return {};
}

bool HasAllSwitch(const std::vector<std::wstring>& args) {
    for (const std::wstring& arg : args)
        if (plat::IsSwitch(arg, L"all")) return true;
    return false;
}

int UninstallEveryInstance(bool silent, plat::MessageBoxes& boxes) {
    std::vector<std::wstring> names;
    plat::ServiceManager scm;
    try {
        scm = plat::ServiceManager::Connect(SC_MANAGER_ALL_ACCESS);
        names = plat::ServicesOfProgram(scm, plat::ExePath());
    } catch (const std::exception& e) {
        boxes.Error(
            plat::InstallErrorText(ServiceIdentity().DisplayName(), L"uninstall", plat::ErrorText(e)));
        return 1;
    }
    struct Opened {
        std::wstring name;
        plat::OpenedService service;
    };
    std::vector<Opened> opened;
    int code = 0;
    for (const std::wstring& name : names) {
        try {
            plat::OpenedService service = scm.Open(name, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
            // All are asked first, so their clients close side by side. A
            // service that is not running refuses; that is no failure here.
            SERVICE_STATUS status{};
            service.Control(SERVICE_CONTROL_STOP, status);
            opened.push_back({name, std::move(service)});
        } catch (const std::exception& e) {
            boxes.Error(plat::InstallErrorText(IdentityOfServiceName(name).DisplayName(), L"uninstall",
                                               plat::ErrorText(e)));
            code = 1;
        }
    }
    for (Opened& o : opened) {
        const ServiceIdentity identity = IdentityOfServiceName(o.name);
        try {
            plat::WaitRules rules;
            rules.limitMs = StopLimitMs(identity);
            rules.pollMs = kStopPollMs;
            if (plat::WaitForState(o.service, SERVICE_STOPPED, rules) != plat::WaitEnd::Reached)
                throw plat::Error(L"Служба \"" + o.name + L"\" не остановилась");
            o.service.Remove();
            plat::UnregisterEventSource(o.name);
        } catch (const std::exception& e) {
            boxes.Error(
                plat::InstallErrorText(identity.DisplayName(), L"uninstall", plat::ErrorText(e)));
            code = 1;
        }
    }
    if (code == 0) {
        plat::UnregisterEventSource(plat::ExeFileName());
        if (!silent) boxes.Information(L"Service uninstalled successfully");
    }
    return code;
}
