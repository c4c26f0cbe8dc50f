#include "service/main.h"

#include "platform/Error.h"
#include "platform/ServiceInstall.h"
#include "platform/UniqueHandle.h"
#include "service/CheckSwitch.h"
#include "service/LogUnit.h"
#include "service/WindowsSwitch.h"
#include "shared/LogFolderRecord.h"
#include "shared/ServiceIdentity.h"
#include "shared/ServiceOptions.h"

namespace {

// A system error's text has a line break: one blank in its place keeps the
// log line one line.
std::wstring OnOneLine(const std::wstring& text) {
    std::wstring line;
    for (const wchar_t c : text) {
        if (c >= 0x20)
            line += c;
        else if (line.empty() || line.back() != L' ')
            line += L' ';
    }
    return line;
}

}  // namespace

TService1C::TService1C() {
    const ServiceIdentity& identity = ThisInstance();
    Name = identity.ServiceName();
    DisplayName = identity.DisplayName();
    ImageArguments = identity.CommandLineSwitch();
    ServiceType = SERVICE_WIN32_OWN_PROCESS;
    StartType = SERVICE_AUTO_START;
    ErrorSeverity = SERVICE_ERROR_NORMAL;
    AcceptedControls = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN;
    WaitHintMs = 5000;
    ServiceCreate();
}

// A thread still running here (the process ends without a stop) is told to
// terminate and waited for by its own destructor.
TService1C::~TService1C() = default;

void TService1C::ServiceCreate() { CritSection = &LogLock(); }

void TService1C::ServiceAfterInstall() {
    // The key the service manager keeps the service's settings in.
    const std::wstring path = L"SYSTEM\\CurrentControlSet\\Services\\" + Name;
    plat::UniqueRegKey key;
    const REGSAM readWrite = 0x2001F;  // KEY_READ | KEY_WRITE
    // No key, no description: the installation still counts.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, readWrite, key.put()) == ERROR_SUCCESS)
        plat::WriteRegistryString(key.get(), L"Description", L"Сервис запуска 1С.");
    // An account that cannot be applied undoes the installation.
    if (AccountToApply) ApplyAccountChoice(Name, *AccountToApply);
}

void TService1C::ServiceStart(bool& /*Started*/) {
    WriteLog(L"---------------------Service Start-----------------------");
    // Under an account of its own no one else can tell where its log is.
    RecordLogFolder(Name, LogWriter::LogFolder());
    BeginChecks();
    ExchangeEnvironment env = ClientEnvironment;
    if (!env.windowsAsked) env.windowsAsked = windowsAsked_.get();
    if (env.serviceName.empty()) env.serviceName = Name;           // the status record for /status
    thread_ = std::make_unique<TExchTread>(true, std::move(env));  // suspended; never frees itself
    thread_->SetStopProgress([this] { ReportProgress(); });
    thread_->Start();
    WriteLog(L"---------------------Service Started---------------------");
}

void TService1C::BeginChecks() {
    CheckEnvironment checks;
    checks.serviceName = Name;
    checks.settingsPath = ClientEnvironment.settingsPath;
    // What /check would say is wrong, said where an administrator looks
    // first when the client never appears; the day's log keeps its lines.
    // Here, not on a thread of their own: they take a few milliseconds, and
    // a thread kept for them cost 1.3 MB under Wine (scripts/bench.sh).
    try {
        ReportFailedChecks(RunChecks(checks),
                           ClientEnvironment.events ? *ClientEnvironment.events : plat::SystemEventLog(),
                           ThisInstance().EventSource());
    } catch (const std::exception&) {
        // They never fail the start.
    }
}

DWORD TService1C::OwnControl(DWORD code) {
    if (code != kWindowsControl) return ERROR_CALL_NOT_IMPLEMENTED;
    return ::SetEvent(windowsAsked_.get()) ? NO_ERROR : ::GetLastError();
}

void TService1C::ServiceStop(bool& /*Stopped*/) { ServiceStopShutdown(); }

void TService1C::ServiceShutdown() { ServiceStopShutdown(); }

void TService1C::ServiceStopShutdown() {
    if (!thread_) return;
    {
        // The flag comes first: nothing the stop does after it can keep the
        // client from being closed. The thread acts on it at once; the log's
        // lock, held until our two lines are written, keeps its lines after them.
        plat::LockGuard keepOrder(*CritSection);
        thread_->Terminate();
        WriteLog(L"Termination");
        WriteLog(L"Ждем закрытия 1с");
    }
    thread_->WaitFor();  // the thread closes the client and waits for it
    std::unique_ptr<TExchTread> ended = std::move(thread_);
    // The thread keeps the error that ended its body and tells no one: say it
    // here, or the log would show a stop without a reason (a log line it
    // could not write, for one).
    const std::wstring fatal = OnOneLine(plat::ErrorText(ended->FatalException()));
    stopExitCode_ = ended->ClientLeftRunning() ? ERROR_PROCESS_ABORTED
                    : !fatal.empty()           ? ERROR_EXCEPTION_IN_SERVICE
                                               : NO_ERROR;
    ended.reset();
    if (!fatal.empty())
        WriteLog(L"Поток обмена с 1с завершился с ошибкой: " + fatal +
                 L" Процесс 1с мог остаться запущенным");
    WriteLog(L"----------------------Thread Tarminated------------------");
    // CritSection stays: see its declaration.
}

DWORD TService1C::PreshutdownTimeoutMs() const {
    return StopLimitWithMarginMs(LoadServiceOptions().StopTimeoutSec);
}

plat::FailureActions TService1C::Recovery() const {
    plat::FailureActions recovery;
    recovery.resetPeriodSec = kFailureCountResetSec;
    recovery.actions = {{SC_ACTION_RESTART, kRestartAfterFailureMs},
                        {SC_ACTION_RESTART, kRestartAfterFailureMs},
                        {SC_ACTION_NONE, 0}};
    return recovery;
}

plat::StartOrder TService1C::StartAfter() const {
    const ServiceOptions options = LoadServiceOptions();
    plat::StartOrder order;
    order.Dependencies = options.DependOnService;
    order.Delayed = options.DelayedStart;
    return order;
}
