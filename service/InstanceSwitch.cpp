/*
 * Picks the service instance a command line speaks of, and uninstalls all the services that run
 * this program. SelectInstance takes the switch out of the arguments, checks the instance and
 * makes it the chosen one. UninstallEveryInstance works in two passes over the services found: the
 * first opens each and asks it to stop, the second waits for each, deletes it and drops its event
 * source. A failure at one service is shown and makes the exit code 1, but the others are still
 * handled.
 */
#include "service/InstanceSwitch.h"

#include <exception>

#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/ServiceInstall.h"
#include "platform/ServiceRegistration.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "shared/ServiceIdentity.h"
#include "shared/ServiceOptions.h"

namespace {

constexpr DWORD kStopPollMs = 250;

// False only when the system says outright that there is no such service; another error, such as
// refused access, counts as registered.
bool Registered(const std::wstring& serviceName) {
    plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm) return true;  // cannot tell: the switch's own work will say what is wrong
    plat::UniqueServiceHandle service(
        ::OpenServiceW(scm.get(), serviceName.c_str(), SERVICE_QUERY_STATUS));
    return service || ::GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST;
}

// The instance whose service name this is; the default for a name that is
// none of ours (it cannot be: ServicesOfProgram found it by our program).
ServiceIdentity IdentityOf(const std::wstring& serviceName) {
    const std::wstring prefix = std::wstring(kServiceBaseName) + L"_";
    // Strictly longer than the prefix, so a name that ends at the underscore does not become an
    // instance with an empty name.
    if (serviceName.size() > prefix.size() &&
        plat::EqualsNoCase(std::wstring_view(serviceName).substr(0, prefix.size()), prefix))
        return ServiceIdentity(serviceName.substr(prefix.size()));
    return ServiceIdentity();
}

// Each instance has its own settings file, so the wait follows that service's own stop timeout.
DWORD StopLimitMs(const ServiceIdentity& identity) {
    const ServiceOptions options = LoadServiceOptions(plat::ExeFolder() + identity.SettingsFileName());
    return StopLimitWithMarginMs(options.StopTimeoutSec);
}

// A service that is not running refuses; that is no failure here.
void AskToStop(SC_HANDLE service) {
    SERVICE_STATUS status{};
    ::ControlService(service, SERVICE_CONTROL_STOP, &status);
}

bool WaitStopped(SC_HANDLE service, DWORD limitMs) {
    // The state is queried before the limit is checked, so a stop during the last sleep still
    // counts: with a limit of 1000 there are five queries, at 0, 250, 500, 750 and 1000 ms.
    for (DWORD waited = 0;; waited += kStopPollMs) {
        SERVICE_STATUS status{};
        if (!::QueryServiceStatus(service, &status)) return false;
        if (status.dwCurrentState == SERVICE_STOPPED) return true;
        if (waited >= limitMs) return false;
        ::Sleep(kStopPollMs);
    }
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
    plat::UniqueServiceHandle scm;
    try {
        scm.reset(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        if (!scm) throw plat::Error::FromLastError(L"OpenSCManagerW");
        names = plat::ServicesOfProgram(scm.get(), plat::ExePath());
    } catch (const std::exception& e) {
        boxes.Error(
            plat::InstallErrorText(ServiceIdentity().DisplayName(), L"uninstall", plat::ErrorText(e)));
        return 1;
    }
    struct Opened {
        std::wstring name;
        plat::UniqueServiceHandle handle;
    };
    std::vector<Opened> opened;
    int code = 0;
    for (const std::wstring& name : names) {
        plat::UniqueServiceHandle service(
            ::OpenServiceW(scm.get(), name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
        if (!service) {
            boxes.Error(plat::InstallErrorText(IdentityOf(name).DisplayName(), L"uninstall",
                                               plat::Error::FromLastError(L"OpenServiceW").Message()));
            code = 1;
            continue;
        }
        // All are asked first, so their clients close side by side.
        AskToStop(service.get());
        // The handle moves into the list and stays open for the second pass.
        opened.push_back({name, std::move(service)});
    }
    for (Opened& o : opened) {
        const ServiceIdentity identity = IdentityOf(o.name);
        try {
            // The limit starts anew for each service when its turn comes, while those further down
            // the list have been stopping since the first pass. The throw lands in this service's
            // own catch, so the loop goes on.
            if (!WaitStopped(o.handle.get(), StopLimitMs(identity)))
                throw plat::Error(L"Служба \"" + o.name + L"\" не остановилась");
            // Deleted only once stopped: the system merely marks a running service for deletion,
            // and its name stays taken until it ends. The event source goes last, so a service
            // that could not be deleted keeps it.
            if (!::DeleteService(o.handle.get())) throw plat::Error::FromLastError(L"DeleteService");
            plat::UnregisterEventSource(o.name);
        } catch (const std::exception& e) {
            boxes.Error(
                plat::InstallErrorText(identity.DisplayName(), L"uninstall", plat::ErrorText(e)));
            code = 1;
        }
    }
    if (code == 0) {
        // This source bears the program's name, not a service's, so it goes only when no service
        // failed. An empty list of services gets here too and counts as success.
        plat::UnregisterEventSource(plat::ExeFileName());
        if (!silent) boxes.Information(L"Service uninstalled successfully");
    }
    return code;
}
