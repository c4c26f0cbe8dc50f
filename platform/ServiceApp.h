#pragma once
// Our service application framework, in the manner of a class library's
// service application: a service class with event handlers, the install /
// uninstall switches, and the run under the service control manager with a
// service thread of its own on which start, stop and shutdown run one after
// the other.
//
// Errors travel as exceptions inside; every OS callback (service main, the
// control handler, the service thread) catches them and turns them into an
// event log entry or a status code.

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/EventReport.h"
#include "platform/UniqueHandle.h"

namespace plat {

// Where the framework shows its boxes; tests replace it.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void Information(const std::wstring& text) = 0;
    virtual void Error(const std::wstring& text) = 0;
};
// MessageBoxW with the executable's name as caption where someone can answer
// it; elsewhere the text on standard error and in the event log (Unattended.h).
MessageBoxes& SystemMessageBoxes();

enum class EventType { Error, Warning, Information };

// Where the framework writes its error entries, and the service its reports
// under an event id of their own that monitoring can match; tests replace it.
class EventLog {
public:
    virtual ~EventLog() = default;
    virtual void Error(const std::wstring& source, const std::wstring& text) = 0;
    // `eventId` is one of the message table's ids (EventMessages.mc).
    virtual void Report(const std::wstring& source, EventType type, DWORD eventId,
                        const std::wstring& text) = 0;
};
// The Windows application event log (EventReport.h).
EventLog& SystemEventLog();

// Where the service thread reports its state; tests replace it.
class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void SetStatus(const SERVICE_STATUS& status) = 0;
};

// How installation sets a service's optional configuration
// (ChangeServiceConfig2W); tests replace it to see what is passed.
class ServiceConfig {
public:
    virtual ~ServiceConfig() = default;
    // Raises plat::Error when the system refuses.
    virtual void Change(SC_HANDLE service, DWORD infoLevel, void* info) = 0;
    // The services it starts after (ChangeServiceConfigW), an empty list for
    // none. Raises plat::Error when the system refuses. (Set after the
    // registration is made: Wine's CreateServiceW drops the list, its
    // ChangeServiceConfigW keeps it.)
    virtual void SetDependencies(SC_HANDLE service, const std::vector<std::wstring>& names);
};
ServiceConfig& SystemServiceConfig();

// What the system does when the service's process ends without reporting
// "stopped": one action per failure in a row, the last repeated; the count
// starts over after resetPeriodSec without a failure.
struct FailureActions {
    DWORD resetPeriodSec = 0;
    std::vector<SC_ACTION> actions;  // empty: none are set
};

// When an automatic service starts: after the services it depends on, and
// with the delayed start, a while after the other automatic ones.
struct StartOrder {
    std::vector<std::wstring> Dependencies;
    bool Delayed = false;
};

class ServiceRunner;

// The service class. A program derives its module from it, fills in the
// settings in its constructor and overrides the handlers it needs.
class Service {
public:
    Service() = default;
    virtual ~Service() = default;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    std::wstring Name;
    std::wstring DisplayName;
    DWORD ServiceType = SERVICE_WIN32_OWN_PROCESS;
    DWORD StartType = SERVICE_AUTO_START;
    DWORD ErrorSeverity = SERVICE_ERROR_NORMAL;
    DWORD AcceptedControls = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    DWORD WaitHintMs = 5000;
    // Added after the executable's quoted path in the registration's command
    // line (" /instance NAME"); empty for none.
    std::wstring ImageArguments;

    // Handlers, called on the service thread (AfterInstall in the installing
    // process). An exception leaving one is the handler's failure.
    virtual void AfterInstall() {}
    virtual void Start(bool& started) { started = true; }
    virtual void Stop(bool& stopped) { stopped = true; }
    virtual void Shutdown() {}
    virtual void Preshutdown() { Shutdown(); }
    // A control of the service's own (128-255), on the control handler's
    // thread: it must only hand the request on and return at once. Only
    // callers granted SERVICE_USER_DEFINED_CONTROL can send one (by default
    // administrators and the system). NO_ERROR, or the refusal's code.
    virtual DWORD OwnControl(DWORD /*code*/) { return ERROR_CALL_NOT_IMPLEMENTED; }

    // The preshutdown time to register at installation, 0 for the system's default.
    virtual DWORD PreshutdownTimeoutMs() const { return 0; }
    // The failure actions to register at installation.
    virtual FailureActions Recovery() const { return {}; }
    // What the service starts after, registered at installation: the
    // services it depends on (each must exist) and the delayed automatic start.
    virtual StartOrder StartAfter() const { return {}; }
    // The exit code reported with "stopped" after a stop or shutdown; read
    // once the handler has returned. Non-zero tells the system (and `sc
    // query`) that the stop did not end as it should.
    virtual DWORD StopExitCode() const { return NO_ERROR; }

    // The control handler the framework registers. Its context is the
    // framework's runner; the default forwards every code to Controller.
    virtual LPHANDLER_FUNCTION_EX GetServiceController() const;
    static DWORD WINAPI ForwardController(DWORD code, DWORD eventType, void* eventData,
                                          void* context) noexcept;

    // Called from any thread while a pending state lasts and real work goes
    // on: raises the check point so the system sees progress. Does nothing
    // outside a pending state or outside a run under the framework.
    void ReportProgress() noexcept;

private:
    friend class ServiceRunner;
    ServiceRunner* runner_ = nullptr;
};

// Runs one service: its service thread, the queue of control requests, the
// status with its check points. ServiceMain uses it with the system's sinks;
// tests drive it directly.
class ServiceRunner {
public:
    ServiceRunner(Service& service, StatusSink& status, EventLog& events);
    ~ServiceRunner();  // waits for the service thread
    ServiceRunner(const ServiceRunner&) = delete;
    ServiceRunner& operator=(const ServiceRunner&) = delete;

    // Starts the service thread: start pending, Start, running, then the
    // control requests until the service has stopped.
    void Begin();
    // Waits until the service thread has ended (the service reported stopped).
    void Wait();
    // The service thread's work on the calling thread, until the service has
    // stopped. ServiceMain uses it: a thread of its own would only be waited
    // for, and under Wine every thread holds about 1 MB of the process.
    void Run() noexcept { ThreadProc(this); }

    // The control handler's body: queues stop, shutdown and preshutdown for
    // the service thread, answers interrogate, hands the service's own
    // controls to Service::OwnControl while it runs, refuses the rest.
    DWORD Controller(DWORD code) noexcept;

    void ReportProgress() noexcept;
    SERVICE_STATUS Status() const;

private:
    static DWORD WINAPI ThreadProc(void* self) noexcept;
    void Body();
    // Runs one handler; false when it raised (then written to the event log).
    template <typename F>
    bool RunHandler(const wchar_t* what, F&& handler) noexcept;
    void Report(DWORD state, DWORD exitCode = NO_ERROR);
    DWORD NextControl();

    Service& service_;
    StatusSink& statusSink_;
    EventLog& events_;

    mutable std::mutex statusLock_;
    SERVICE_STATUS status_{};

    std::mutex queueLock_;
    std::condition_variable queueSignal_;
    std::deque<DWORD> queue_;
    bool ended_ = false;

    UniqueHandle thread_;
};

// The service application: the switches, installation, and the run under
// the service control manager.
class ServiceApplication {
public:
    explicit ServiceApplication(MessageBoxes& boxes = SystemMessageBoxes(),
                                EventLog& events = SystemEventLog(),
                                ServiceConfig& config = SystemServiceConfig());

    // The program's only service; must outlive Run.
    void CreateForm(Service& service) { service_ = &service; }

    // Looks at the switches ("INSTALL", "UNINSTALL", "SILENT" after "/" or "-",
    // any case); installs, uninstalls or runs as the service. Returns the
    // process's exit code.
    int Run(const std::vector<std::wstring>& args);

    // The steps behind the switches, also for tests. True on success.
    bool Install(bool silent);
    bool Uninstall(bool silent);

private:
    int RunAsService();
    static void WINAPI ServiceMain(DWORD argc, wchar_t** argv) noexcept;
    void ServiceMainBody();

    MessageBoxes& boxes_;
    EventLog& events_;
    ServiceConfig& config_;
    Service* service_ = nullptr;
    std::unique_ptr<ServiceRunner> runner_;  // lives until the process ends
};

struct Switches {
    bool Install = false;
    bool Uninstall = false;
    bool Silent = false;
};
Switches ParseSwitches(const std::vector<std::wstring>& args);

}  // namespace plat
