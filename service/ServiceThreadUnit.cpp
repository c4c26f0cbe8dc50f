#include "service/ServiceThreadUnit.h"

#include <memory>

#include "service/ClientHealth.h"
#include "service/ClientRestart.h"
#include "service/ExchangeSetup.h"
#include "service/HealthRecord.h"
#include "service/LogUnit.h"
#include "service/WindowSurvey.h"
#include "shared/ServiceSettings.h"

namespace {

// A client we launched whose process has ended; its exit code.
bool EndedOnItsOwn(const TMainTaskProcessor& controller, DWORD& exitCode) {
    if (!controller.h1CProccess) return false;
    if (::WaitForSingleObject(controller.h1CProccess.get(), 0) != WAIT_OBJECT_0) return false;
    if (!::GetExitCodeProcess(controller.h1CProccess.get(), &exitCode)) exitCode = 0;
    return true;
}

// Why the client is to be launched again after a watch step. A new reason is
// one more kind here and its test in RelaunchDue.
struct Relaunch {
    enum class Why { None, EndedOnItsOwn, Blocked } why = Why::None;
    DWORD exitCode = 0;    // EndedOnItsOwn
    std::wstring blocked;  // Blocked: the health's reason, for the log
};

// The health's reason first: a blocked client that also ended is mended.
Relaunch RelaunchDue(const TMainTaskProcessor& controller, const ClientHealth& health, bool restart) {
    Relaunch relaunch;
    relaunch.blocked = health.MendReason(::GetTickCount64());
    if (!relaunch.blocked.empty())
        relaunch.why = Relaunch::Why::Blocked;
    else if (restart && EndedOnItsOwn(controller, relaunch.exitCode))
        relaunch.why = Relaunch::Why::EndedOnItsOwn;
    return relaunch;
}

// The settings, with what a test asks for in their place.
ControllerSettings ControllerSettingsFor(const ExchangeOptions& options,
                                         const ExchangeEnvironment& env) {
    ControllerSettings settings = ControllerSettingsOf(options);
    if (env.stopLimitMs) settings.stopLimitMs = env.stopLimitMs;
    return settings;
}

HealthTiming HealthTimingFor(const ExchangeOptions& options, const ExchangeEnvironment& env) {
    HealthTiming timing = HealthTimingOf(options);
    if (env.mendAfterMs) timing.mendAfterMs = env.mendAfterMs;
    return timing;
}

HealthOutlets HealthOutletsOf(const ExchangeEnvironment& env) {
    HealthOutlets outlets;
    outlets.events = env.events;
    if (!env.serviceName.empty())
        outlets.publish = [name = env.serviceName](const ClientStatus& s) {
            PublishClientStatus(name, s);
        };
    return outlets;
}

}  // namespace

TExchTread::TExchTread(bool createSuspended, ExchangeEnvironment env)
    : plat::Thread(true), env_(std::move(env)) {
    if (!createSuspended) Start();
}

TExchTread::~TExchTread() {
    // The body uses our members: it must be over before they go.
    EndAndWait();
}

void TExchTread::SetStopProgress(std::function<void()> progress) { stopProgress_ = std::move(progress); }

void TExchTread::Execute() {
    // Read once; each part below is made from it with what it reads.
    const ExchangeOptions options = ReadExchangeOptions(SettingsFilePathOr(env_.settingsPath));
    ClientHealth health(HealthTimingFor(options, env_), HealthOutletsOf(env_), options.answers);
    ClientWatch watch(health, env_.watchTiming, env_.systemWait);
    WindowsAnswer windows;
    if (env_.windowsAsked)
        watch.AnswerOn(env_.windowsAsked, [&] {
            windows.lines = SurveyWindows(VisibleWindowsOf(watch.Processes()));
            ++windows.answered;
            WriteLog(L"Окна 1с по запросу /windows: " + std::to_wstring(windows.lines.size()));
            for (const std::wstring& line : windows.lines) WriteLog(L"Окно 1с: " + line);
            if (!env_.serviceName.empty()) PublishWindowsAnswer(env_.serviceName, windows);
        });

    ControllerEnvironment seams = env_.controller;
    seams.stopRequested = TerminateEvent();
    seams.stopProgress = stopProgress_;
    // The controller's watch step waits through the watch, which meanwhile
    // follows the client the controller names.
    seams.wait = [&watch](const WatchedClient& client, const HANDLE* handles, DWORD count, DWORD ms) {
        watch.Follow(client.process, client.pid, client.mainWindow, client.job);
        return watch.Wait(handles, count, ms);
    };
    // From the moment it runs: a box before its main window counts, and
    // /status sees a client that is not ready yet.
    seams.launched = [&](const WatchedClient& client) {
        health.Launched(client.pid);
        watch.Follow(client.process, client.pid, nullptr, client.job);
    };
    // The controller goes with the body, also when an error ends it early
    // (a client still running then goes with the controller's job), and
    // before the watch that its waits use.
    struct Owner {
        TMainTaskProcessor*& field;
        std::unique_ptr<TMainTaskProcessor> controller;
        ~Owner() { field = nullptr; }
    } owner{MTP, std::make_unique<TMainTaskProcessor>(ControllerSettingsFor(options, env_),
                                                      std::move(seams))};
    MTP = owner.controller.get();
    // The status record goes with the run: /status then finds no client.
    struct ClearRecord {
        const std::wstring& name;
        ~ClearRecord() {
            if (!name.empty()) ClearClientStatus(name);
        }
    } clearRecord{env_.serviceName};

    try {
        // Off by default: a client that ends on its own then stays ended.
        Watch(options.service.RestartClient, health);
    } catch (...) {
        // An error must not end the client outright with the controller's
        // job: it is closed in order first, as at a stop.
        MTP->Stop1C();
        clientLeftRunning_ = MTP->ClientLeftRunning();
        throw;
    }
    MTP->Stop1C();
    clientLeftRunning_ = MTP->ClientLeftRunning();
    health.Ended();  // what it still counted (a window shown in a loop) is said
}

void TExchTread::Watch(bool restart, ClientHealth& health) {
    ClientRestartPolicy policy;  // the pauses, see ClientRestart.h

    MTP->Start1C();
    if (!MTP->dw1CProccessID) health.Launched(0);  // not launched: no client, said
    ULONGLONG launchedAt = ::GetTickCount64();
    // The flag is read before each step, the first one included. A step
    // returns at once when the stop begins: it waits on the terminate event.
    while (!Terminated()) {
        MTP->Sleepy();
        if (Terminated()) break;
        const Relaunch relaunch = RelaunchDue(*MTP, health, restart);
        if (relaunch.why == Relaunch::Why::None) continue;
        if (relaunch.why == Relaunch::Why::Blocked) {
            // Closed as at a stop: the close request of its mode, the stop
            // limit, then force.
            health.ReportMend(relaunch.blocked);
            MTP->Stop1C();
            // One that could not be ended is not joined by a second one.
            if (MTP->ClientLeftRunning()) {
                health.Ended();
                continue;
            }
        }
        const DWORD delayMs = policy.NextDelayMs(::GetTickCount64() - launchedAt);
        // A stop or shutdown that begins during the pause ends it: no restart then.
        if (::WaitForSingleObject(TerminateEvent(), delayMs) != WAIT_TIMEOUT) break;
        if (relaunch.why == Relaunch::Why::EndedOnItsOwn)
            WriteLog(RestartLogLine(relaunch.exitCode, delayMs));
        // Forget the ended client and what it left running, and launch it
        // again with the settings read at this service start.
        MTP->ForgetEndedClient();
        MTP->Start1C();
        if (!MTP->dw1CProccessID) health.Launched(0);
        launchedAt = ::GetTickCount64();
    }
}
