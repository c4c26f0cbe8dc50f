#include "platform/ServiceApp.h"

#include <cwchar>
#include <exception>

#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/Unattended.h"

namespace plat {

namespace {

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
        ReportToEventLog(source, text, EVENTLOG_ERROR_TYPE);
    }
    void Report(const std::wstring& source, EventType type, DWORD eventId,
                const std::wstring& text) override {
        const WORD kind = type == EventType::Error     ? EVENTLOG_ERROR_TYPE
                          : type == EventType::Warning ? EVENTLOG_WARNING_TYPE
                                                       : EVENTLOG_INFORMATION_TYPE;
        ReportToEventLog(source, text, kind, eventId);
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
    Win32Check(thread_.get(), L"CreateThread");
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
        default:
            if (code < 128 || code > 255) return ERROR_CALL_NOT_IMPLEMENTED;
            try {
                {
                    std::lock_guard<std::mutex> guard(statusLock_);
                    if (status_.dwCurrentState != SERVICE_RUNNING)
                        return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
                }
                return service_.OwnControl(code);
            } catch (...) {
                return ERROR_NOT_ENOUGH_MEMORY;
            }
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
        if (IsSwitch(arg, L"INSTALL")) result.Install = true;
        if (IsSwitch(arg, L"UNINSTALL")) result.Uninstall = true;
        if (IsSwitch(arg, L"SILENT")) result.Silent = true;
    }
    return result;
}

int ServiceApplication::Run(const std::vector<std::wstring>& args) {
    const Switches switches = ParseSwitches(args);
    if (switches.Install) return Install(switches.Silent) ? 0 : 1;
    if (switches.Uninstall) return Uninstall(switches.Silent) ? 0 : 1;
    return RunAsService();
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
    // ServiceMainBody reports what it can.
    GuardCallback([] {
        if (g_running) g_running->ServiceMainBody();
    });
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
                      L"Service failed on start: " +
                          Error::FromLastError(L"RegisterServiceCtrlHandlerExW").Message());
        return;
    }
    runner_->Run();
}

}  // namespace plat
