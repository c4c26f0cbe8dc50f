#include "platform/ServiceApp.h"

#include <cwchar>
#include <exception>

#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/ServiceRegistration.h"
#include "platform/Text.h"
#include "platform/Unattended.h"

namespace plat {

namespace {

// How long an installation waits for a removed registration of the same name
// to go, and how often it looks.
constexpr DWORD kMarkedForDeleteWaitMs = 10000;
constexpr DWORD kMarkedForDeletePollMs = 250;

const wchar_t kEventLogKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// Boxes where someone can answer them; elsewhere (an unattended install in
// session 0) the same text on standard error and in the event log.
class WindowsMessageBoxes : public MessageBoxes {
public:
    void Information(const std::wstring& text) override {
        Notify(SystemNoticeOutlets(), text, NoticeKind::Information);
    }
    void Error(const std::wstring& text) override {
        Notify(SystemNoticeOutlets(), text, NoticeKind::Error);
    }
};

class WindowsEventLog : public EventLog {
public:
    void Error(const std::wstring& source, const std::wstring& text) override {
        UniqueEventSource log(::RegisterEventSourceW(nullptr, source.c_str()));
        if (!log) return;  // nowhere left to report to
        const wchar_t* strings[] = {text.c_str()};
        ::ReportEventW(log.get(), EVENTLOG_ERROR_TYPE, 0, kEventMessageId, nullptr, 1, 0, strings,
                       nullptr);
    }
};

class ScmStatusSink : public StatusSink {
public:
    SERVICE_STATUS_HANDLE handle = nullptr;
    void SetStatus(const SERVICE_STATUS& status) override {
        SERVICE_STATUS copy = status;
        if (handle) ::SetServiceStatus(handle, &copy);
    }
};

class SystemConfig : public ServiceConfig {
public:
    void Change(SC_HANDLE service, DWORD infoLevel, void* info) override {
        if (!::ChangeServiceConfig2W(service, infoLevel, info))
            throw Error::FromLastError(L"ChangeServiceConfig2W");
    }
};

bool IsPending(DWORD state) {
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
           state == SERVICE_CONTINUE_PENDING || state == SERVICE_PAUSE_PENDING;
}

// ServiceMain gets no context from the system: the process's one running
// application is reached through this pointer, set only by Run.
ServiceApplication* g_running = nullptr;

}  // namespace

MessageBoxes& SystemMessageBoxes() {
    static WindowsMessageBoxes boxes;
    return boxes;
}

EventLog& SystemEventLog() {
    static WindowsEventLog log;
    return log;
}

void ServiceConfig::SetDependencies(SC_HANDLE service, const std::vector<std::wstring>& names) {
    plat::SetDependencies(service, names);
}

ServiceConfig& SystemServiceConfig() {
    static SystemConfig config;
    return config;
}

// ---------------------------------------------------------------- Service

LPHANDLER_FUNCTION_EX Service::GetServiceController() const { return &Service::ForwardController; }

DWORD WINAPI Service::ForwardController(DWORD code, DWORD, void*, void* context) noexcept {
    return context ? static_cast<ServiceRunner*>(context)->Controller(code)
                   : static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED);
}

void Service::ReportProgress() noexcept {
    if (runner_) runner_->ReportProgress();
}

// ---------------------------------------------------------- ServiceRunner

ServiceRunner::ServiceRunner(Service& service, StatusSink& status, EventLog& events)
    : service_(service), statusSink_(status), events_(events) {
    status_.dwServiceType = service.ServiceType;
    status_.dwCurrentState = SERVICE_STOPPED;
    service_.runner_ = this;
}

ServiceRunner::~ServiceRunner() {
    Wait();
    service_.runner_ = nullptr;
}

void ServiceRunner::Begin() {
    thread_.reset(::CreateThread(nullptr, 0, &ServiceRunner::ThreadProc, this, 0, nullptr));
    if (!thread_) throw Error::FromLastError(L"CreateThread");
}

void ServiceRunner::Wait() {
    if (thread_) ::WaitForSingleObject(thread_.get(), INFINITE);
}

DWORD WINAPI ServiceRunner::ThreadProc(void* self) noexcept {
    auto* runner = static_cast<ServiceRunner*>(self);
    try {
        runner->Body();
    } catch (...) {
        // Body reports its own failures; this is the last guard of the thread.
        try {
            runner->Report(SERVICE_STOPPED, ERROR_EXCEPTION_IN_SERVICE);
        } catch (...) {
        }
    }
    return 0;
}

template <typename F>
bool ServiceRunner::RunHandler(const wchar_t* what, F&& handler) noexcept {
    std::wstring text;
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        text = ErrorText(e);
    } catch (...) {
        text = L"Unknown error";
    }
    try {
        events_.Error(service_.Name, L"Service failed on " + std::wstring(what) + L": " + text);
    } catch (...) {
    }
    return false;
}

void ServiceRunner::Body() {
    Report(SERVICE_START_PENDING);
    bool started = true;
    if (!RunHandler(L"start", [&] { service_.Start(started); })) {
        started = false;
        Report(SERVICE_STOPPED, ERROR_EXCEPTION_IN_SERVICE);
    } else if (!started) {
        Report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR);
    }
    if (!started) {
        std::lock_guard<std::mutex> guard(queueLock_);
        ended_ = true;
        return;
    }
    Report(SERVICE_RUNNING);

    for (;;) {
        const DWORD code = NextControl();
        Report(SERVICE_STOP_PENDING);
        if (code == SERVICE_CONTROL_STOP) {
            bool stopped = true;
            if (RunHandler(L"stop", [&] { service_.Stop(stopped); }) && stopped) break;
            Report(SERVICE_RUNNING);  // the stop failed: the service goes on
        } else if (code == SERVICE_CONTROL_PRESHUTDOWN) {
            // Reported as the shutdown it is part of.
            RunHandler(L"shutdown", [&] { service_.Preshutdown(); });
            break;
        } else {
            RunHandler(L"shutdown", [&] { service_.Shutdown(); });
            break;
        }
    }
    {
        // From here on, requests find nothing left to do.
        std::lock_guard<std::mutex> guard(queueLock_);
        ended_ = true;
        queue_.clear();
    }
    // The last thing the thread does: once the system sees "stopped" the
    // process may end at any moment.
    DWORD exitCode = NO_ERROR;
    try {
        exitCode = service_.StopExitCode();
    } catch (...) {
        exitCode = ERROR_EXCEPTION_IN_SERVICE;
    }
    Report(SERVICE_STOPPED, exitCode);
}

DWORD ServiceRunner::NextControl() {
    std::unique_lock<std::mutex> lock(queueLock_);
    queueSignal_.wait(lock, [&] { return !queue_.empty(); });
    const DWORD code = queue_.front();
    queue_.pop_front();
    return code;
}

DWORD ServiceRunner::Controller(DWORD code) noexcept {
    switch (code) {
        case SERVICE_CONTROL_INTERROGATE:
            try {
                std::lock_guard<std::mutex> guard(statusLock_);
                statusSink_.SetStatus(status_);
            } catch (...) {
            }
            return NO_ERROR;
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
        case SERVICE_CONTROL_PRESHUTDOWN:
            try {
                std::lock_guard<std::mutex> guard(queueLock_);
                if (!ended_) queue_.push_back(code);
            } catch (...) {
                return ERROR_NOT_ENOUGH_MEMORY;
            }
            queueSignal_.notify_one();
            return NO_ERROR;
        default: return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void ServiceRunner::Report(DWORD state, DWORD exitCode) {
    std::lock_guard<std::mutex> guard(statusLock_);
    status_.dwCurrentState = state;
    // No requests while starting: they would only queue behind the start.
    // While stopping, shutdown and preshutdown stay accepted: a machine that
    // shuts down during a long stop then waits for it instead of cutting it off.
    if (state == SERVICE_RUNNING)
        status_.dwControlsAccepted = service_.AcceptedControls;
    else if (state == SERVICE_STOP_PENDING)
        status_.dwControlsAccepted = service_.AcceptedControls &
                                     (SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN);
    else
        status_.dwControlsAccepted = 0;
    status_.dwWin32ExitCode = exitCode;
    status_.dwServiceSpecificExitCode = exitCode == ERROR_SERVICE_SPECIFIC_ERROR ? 1 : 0;
    status_.dwCheckPoint = IsPending(state) ? 1 : 0;
    status_.dwWaitHint = IsPending(state) ? service_.WaitHintMs : 0;
    try {
        statusSink_.SetStatus(status_);
    } catch (...) {
    }
}

void ServiceRunner::ReportProgress() noexcept {
    try {
        std::lock_guard<std::mutex> guard(statusLock_);
        if (!IsPending(status_.dwCurrentState)) return;
        ++status_.dwCheckPoint;
        statusSink_.SetStatus(status_);
    } catch (...) {
    }
}

SERVICE_STATUS ServiceRunner::Status() const {
    std::lock_guard<std::mutex> guard(statusLock_);
    return status_;
}

// ----------------------------------------------------- ServiceApplication

ServiceApplication::ServiceApplication(MessageBoxes& boxes, EventLog& events, ServiceConfig& config)
    : boxes_(boxes), events_(events), config_(config) {}

Switches ParseSwitches(const std::vector<std::wstring>& args) {
    Switches result;
    for (const std::wstring& arg : args) {
        if (arg.size() < 2 || (arg[0] != L'/' && arg[0] != L'-')) continue;
        const std::wstring_view name = std::wstring_view(arg).substr(1);
        if (EqualsNoCase(name, L"INSTALL")) result.Install = true;
        if (EqualsNoCase(name, L"UNINSTALL")) result.Uninstall = true;
        if (EqualsNoCase(name, L"SILENT")) result.Silent = true;
    }
    return result;
}

int ServiceApplication::Run(const std::vector<std::wstring>& args) {
    const Switches switches = ParseSwitches(args);
    if (switches.Install) return Install(switches.Silent) ? 0 : 1;
    if (switches.Uninstall) return Uninstall(switches.Silent) ? 0 : 1;
    return RunAsService();
}

std::wstring InstallErrorText(const std::wstring& displayName, const std::wstring& verb,
                              const std::wstring& message) {
    return L"Service \"" + displayName + L"\" failed to " + verb + L" with error: \"" + message + L"\"";
}

bool ServiceApplication::Install(bool silent) {
    Service& service = *service_;
    try {
        UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        if (!scm) throw Error::FromLastError(L"OpenSCManagerW");
        const std::wstring exe = ExePath();
        const std::wstring command = L"\"" + exe + L"\"" + service.ImageArguments;
        const StartOrder order = service.StartAfter();
        // A dependency on a service that does not exist would only show at
        // the next boot, as a service that never starts: refused now.
        if (const std::wstring missing = MissingService(scm.get(), order.Dependencies); !missing.empty())
            throw Error(L"Служба \"" + missing +
                        L"\", после которой должна запускаться эта, не найдена");
        UniqueServiceHandle registered;
        // A registration just removed (an upgrade's old copy, an uninstall
        // and install in one script) lingers "marked for deletion" until its
        // process has ended and its last handle is closed: give it a moment.
        for (DWORD waited = 0;; waited += kMarkedForDeletePollMs) {
            registered.reset(::CreateServiceW(
                scm.get(), service.Name.c_str(), service.DisplayName.c_str(), SERVICE_ALL_ACCESS,
                service.ServiceType, service.StartType, service.ErrorSeverity, command.c_str(), nullptr,
                nullptr, nullptr, nullptr, nullptr));
            if (registered) break;
            if (::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE || waited >= kMarkedForDeleteWaitMs)
                throw Error::FromLastError(L"CreateServiceW");
            ::Sleep(kMarkedForDeletePollMs);
        }
        try {
            if (const DWORD preshutdown = service.PreshutdownTimeoutMs()) {
                SERVICE_PRESHUTDOWN_INFO info{preshutdown};
                config_.Change(registered.get(), SERVICE_CONFIG_PRESHUTDOWN_INFO, &info);
            }
            // Only a process that ends without reporting "stopped" counts as
            // a failure: the flag that would add a stop with a non-zero exit
            // code is left off, so an orderly stop is never followed by a
            // restart. Wine accepts this call and stores nothing
            // (QueryServiceConfig2W answers ERROR_INVALID_LEVEL): tests see
            // what is passed through the config seam.
            FailureActions recovery = service.Recovery();
            if (!recovery.actions.empty()) {
                SERVICE_FAILURE_ACTIONSW info{};
                info.dwResetPeriod = recovery.resetPeriodSec;
                info.cActions = static_cast<DWORD>(recovery.actions.size());
                info.lpsaActions = recovery.actions.data();
                config_.Change(registered.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &info);
            }
            // Only when asked for: without them the registration is as it always was.
            if (!order.Dependencies.empty())
                config_.SetDependencies(registered.get(), order.Dependencies);
            if (order.Delayed) SetDelayedStart(registered.get(), true, config_);
            service.AfterInstall();
        } catch (...) {
            // A half-made installation is no installation.
            ::DeleteService(registered.get());
            throw;
        }
        // The event sources are a comfort for Event Viewer, not part of the
        // registration: failing to add them fails nothing.
        try {
            // The service's name is ours once it is registered; a source
            // named after the executable's file may be another program's.
            RegisterEventSource(service.Name, exe, SourceClaim::Always);
            RegisterEventSource(ExeFileName(), exe, SourceClaim::IfNoOneElses);
        } catch (...) {
        }
    } catch (const std::exception& e) {
        boxes_.Error(InstallErrorText(service.DisplayName, L"install", ErrorText(e)));
        return false;
    }
    if (!silent) boxes_.Information(L"Service installed successfully");
    return true;
}

bool ServiceApplication::Uninstall(bool silent) {
    Service& service = *service_;
    try {
        UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        if (!scm) throw Error::FromLastError(L"OpenSCManagerW");
        UniqueServiceHandle registered(::OpenServiceW(scm.get(), service.Name.c_str(), DELETE));
        if (!registered) throw Error::FromLastError(L"OpenServiceW");
        if (!::DeleteService(registered.get())) throw Error::FromLastError(L"DeleteService");
        registered.reset();
        UnregisterEventSource(service.Name);
        // The executable's source serves every registration of this program.
        // The one just removed may still be listed until its last handle goes.
        bool othersLeft = false;
        for (const std::wstring& name : ServicesOfProgram(scm.get(), ExePath()))
            othersLeft = othersLeft || !EqualsNoCase(name, service.Name);
        if (!othersLeft) UnregisterEventSource(ExeFileName());
    } catch (const std::exception& e) {
        boxes_.Error(InstallErrorText(service.DisplayName, L"uninstall", ErrorText(e)));
        return false;
    }
    if (!silent) boxes_.Information(L"Service uninstalled successfully");
    return true;
}

int ServiceApplication::RunAsService() {
    g_running = this;
    SERVICE_TABLE_ENTRYW table[] = {
        {const_cast<wchar_t*>(service_->Name.c_str()), &ServiceApplication::ServiceMain},
        {nullptr, nullptr}};
    if (!::StartServiceCtrlDispatcherW(table)) {
        // Started by hand, most likely (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT).
        const DWORD code = ::GetLastError();
        events_.Error(ExeFileName(), SystemErrorText(code));
        return 1;
    }
    // The service has reported "stopped" and the process ends now; ServiceMain
    // may still be on its way out through the runner, so the runner is left
    // to the end of the process instead of being freed under it.
    static_cast<void>(runner_.release());
    return 0;
}

void WINAPI ServiceApplication::ServiceMain(DWORD, wchar_t**) noexcept {
    try {
        if (g_running) g_running->ServiceMainBody();
    } catch (...) {
        // Nothing may leave a system callback; ServiceMainBody reports what it can.
    }
}

void ServiceApplication::ServiceMainBody() {
    // Both live until the process ends: a late control request must never
    // reach a runner that is gone.
    static ScmStatusSink sink;
    runner_ = std::make_unique<ServiceRunner>(*service_, sink, events_);
    sink.handle = ::RegisterServiceCtrlHandlerExW(service_->Name.c_str(),
                                                  service_->GetServiceController(), runner_.get());
    if (!sink.handle) {
        events_.Error(service_->Name,
                      L"Service failed on start: " + Error::FromLastError(L"").Message());
        return;
    }
    runner_->Run();
}

// ------------------------------------------------------------ helpers

void WriteRegistryString(HKEY key, const std::wstring& name, const std::wstring& value) {
    const LSTATUS rc = ::RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(value.c_str()),
                                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS)
        throw Error(L"Failed to set data for '" + name + L"'", L"RegSetValueExW",
                    static_cast<DWORD>(rc));
}

namespace {

enum class SourceOwner { None, Ours, Gone, Other };

// Whose messages an event source registration points at: none registered,
// this executable, a file that no longer exists (a copy of ours moved or
// removed), or another program (a source of the same name is not ours).
SourceOwner OwnerOfSource(const std::wstring& path) {
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, key.put()) !=
        ERROR_SUCCESS)
        return SourceOwner::None;
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key.get(), L"EventMessageFile", nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return SourceOwner::Other;
    std::wstring stored(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(stored.size() * sizeof(wchar_t));
    if (::RegQueryValueExW(key.get(), L"EventMessageFile", nullptr, &type,
                           reinterpret_cast<BYTE*>(stored.data()), &size) != ERROR_SUCCESS)
        return SourceOwner::Other;
    stored.resize(wcsnlen(stored.c_str(), stored.size()));
    std::wstring file = stored;
    if (type == REG_EXPAND_SZ) {
        const DWORD needed = ::ExpandEnvironmentStringsW(stored.c_str(), nullptr, 0);
        if (needed == 0) return SourceOwner::Other;
        file.assign(needed, L'\0');
        ::ExpandEnvironmentStringsW(stored.c_str(), file.data(), needed);
        file.resize(wcsnlen(file.c_str(), file.size()));
    }
    const std::wstring exe = ExePath();
    if (::CompareStringOrdinal(file.c_str(), static_cast<int>(file.size()), exe.c_str(),
                               static_cast<int>(exe.size()), TRUE) == CSTR_EQUAL)
        return SourceOwner::Ours;
    if (!file.empty() && ::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return SourceOwner::Gone;
    }
    return SourceOwner::Other;
}

}  // namespace

void RegisterEventSource(const std::wstring& source, const std::wstring& messageFile,
                         SourceClaim claim) {
    const std::wstring path = kEventLogKey + source;
    // Another program's source of the same name keeps its messages.
    if (claim == SourceClaim::IfNoOneElses && OwnerOfSource(path) == SourceOwner::Other) return;
    UniqueRegKey key;
    const LSTATUS rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                         nullptr, key.put(), nullptr);
    if (rc != ERROR_SUCCESS) throw Error::FromCode(L"RegCreateKeyExW", static_cast<DWORD>(rc));
    const LSTATUS file = ::RegSetValueExW(
        key.get(), L"EventMessageFile", 0, REG_EXPAND_SZ,
        reinterpret_cast<const BYTE*>(messageFile.c_str()),
        static_cast<DWORD>((messageFile.size() + 1) * sizeof(wchar_t)));
    if (file != ERROR_SUCCESS) throw Error::FromCode(L"RegSetValueExW", static_cast<DWORD>(file));
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    const LSTATUS typesRc = ::RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD,
                                             reinterpret_cast<const BYTE*>(&types), sizeof(types));
    if (typesRc != ERROR_SUCCESS) throw Error::FromCode(L"RegSetValueExW", static_cast<DWORD>(typesRc));
}

void UnregisterEventSource(const std::wstring& source) {
    // Quiet: a source that was never registered is simply not there. A source
    // of the same name whose messages live in another program (another
    // product's "Service.exe") is not ours to remove.
    const std::wstring path = kEventLogKey + source;
    if (OwnerOfSource(path) == SourceOwner::Ours) ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

std::wstring ExeFileName() {
    const std::wstring path = ExePath();
    return path.substr(FolderOf(path).size());
}

}  // namespace plat
