#include "service/ServiceThreadUnit.h"

#include <memory>
#include <optional>
#include <vector>

#include "platform/Error.h"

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
    enum class Why { None, EndedOnItsOwn, Blocked, Maintenance } why = Why::None;
    DWORD exitCode = 0;                // EndedOnItsOwn
    std::wstring blocked;              // Blocked: the health's reason, for the log
    MaintenanceRestart maintenance{};  // Maintenance: what asked for it, for the log and /status
};

const MaintenanceRestart kCommandRestart{
    kEventRestartCommand, L"1с перезапускается: команда Service.exe /restart", L"команда /restart"};

// The health's reason first: a blocked client that also ended is mended;
// then the command, the schedule and the memory, each closing the client
// first; last a client that ended on its own.
Relaunch RelaunchDue(const TMainTaskProcessor& controller, const ClientHealth& health, bool restart,
                     const MaintenanceRequests& requests, MaintenanceWatch& watch) {
    Relaunch relaunch;
    relaunch.blocked = health.MendReason(::GetTickCount64());
    const std::optional<MaintenanceRestart> due = watch.TakeDue();
    if (!relaunch.blocked.empty()) {
        relaunch.why = Relaunch::Why::Blocked;
    } else if (requests.TakeRestart()) {
        relaunch.why = Relaunch::Why::Maintenance;
        relaunch.maintenance = kCommandRestart;
    } else if (due) {
        relaunch.why = Relaunch::Why::Maintenance;
        relaunch.maintenance = *due;
    } else if (restart && EndedOnItsOwn(controller, relaunch.exitCode)) {
        relaunch.why = Relaunch::Why::EndedOnItsOwn;
    }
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
    : plat::Thread(true),
      env_(std::move(env)),
      requests_(env_.requests ? *env_.requests : ownRequests_) {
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
    MaintenanceWatch maintenance(options.service.RestartAt, options.service.RestartAboveMB,
                                 env_.restartClock, env_.memoryProbe);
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
    seams.pauseRequested = requests_.PauseAsked();
    seams.stopProgress = stopProgress_;
    // The controller's watch step waits through the watch, which meanwhile
    // follows the client the controller names; what maintenance asks for
    // ends the step too.
    std::vector<HANDLE> wake;
    seams.wait = [&](const WatchedClient& client, const HANDLE* handles, DWORD count, DWORD ms) {
        watch.Follow(client.process, client.pid, client.mainWindow, client.job);
        wake.assign(handles, handles + count);
        for (HANDLE h : {requests_.RestartAsked(), requests_.PauseAsked(), maintenance.Timer(),
                         maintenance.MemoryAbove()})
            if (h) wake.push_back(h);
        return watch.Wait(wake.data(), static_cast<DWORD>(wake.size()), ms);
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
    // Only when asked for: with the answer check off, the look is the minute's only wake-up.
    if (options.service.RestartAboveMB)
        watch.SetMinuteLook([&] { maintenance.LookAtMemory(MTP->Job(), MTP->dw1CProccessID); });
    // The status record goes with the run: /status then finds no client.
    struct ClearRecord {
        const std::wstring& name;
        ~ClearRecord() {
            if (!name.empty()) ClearClientStatus(name);
        }
    } clearRecord{env_.serviceName};

    try {
        // Off by default: a client that ends on its own then stays ended.
        Watch(options.service.RestartClient, health, maintenance);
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

void TExchTread::Watch(bool restart, ClientHealth& health, MaintenanceWatch& maintenance) {
    ClientRestartPolicy policy;  // the pauses, see ClientRestart.h

    MTP->Start1C();
    if (!MTP->dw1CProccessID) health.Launched(0);  // not launched: no client, said
    ULONGLONG launchedAt = ::GetTickCount64();
    // The flag is read before each step, the first one included. A step
    // returns at once when the stop begins: it waits on the terminate event.
    while (!Terminated()) {
        MTP->Sleepy();
        if (Terminated()) break;
        if (requests_.TakePause()) {
            if (!Pause(health, maintenance)) break;
            launchedAt = ::GetTickCount64();
            continue;
        }
        const Relaunch relaunch = RelaunchDue(*MTP, health, restart, requests_, maintenance);
        if (relaunch.why == Relaunch::Why::None) continue;
        if (relaunch.why != Relaunch::Why::EndedOnItsOwn) {
            // Closed as at a stop: the close request of its mode, the stop
            // limit, then force.
            if (relaunch.why == Relaunch::Why::Blocked)
                health.ReportMend(relaunch.blocked);
            else
                health.ReportRestart(relaunch.maintenance.eventId, relaunch.maintenance.line,
                                     relaunch.maintenance.why);
            MTP->Stop1C();
            // One that could not be ended is not joined by a second one.
            if (MTP->ClientLeftRunning()) {
                health.Ended();
                continue;
            }
        }
        const DWORD delayMs = policy.NextDelayMs(::GetTickCount64() - launchedAt);
        // A stop or shutdown that begins during the pause ends it: no restart
        // then. A pause asked meanwhile launches nothing either: the next
        // step takes it at once.
        const HANDLE ends[] = {TerminateEvent(), requests_.PauseAsked()};
        const DWORD woke = ::WaitForMultipleObjects(2, ends, FALSE, delayMs);
        if (woke == WAIT_FAILED) throw plat::Error::FromLastError(L"WaitForMultipleObjects");
        if (woke == WAIT_OBJECT_0) break;
        if (relaunch.why == Relaunch::Why::EndedOnItsOwn)
            WriteLog(RestartLogLine(relaunch.exitCode, delayMs));
        if (woke == WAIT_OBJECT_0 + 1) {
            health.Ended();
            continue;
        }
        // Forget the ended client and what it left running, and launch it
        // again with the settings read at this service start.
        MTP->ForgetEndedClient();
        MTP->Start1C();
        if (!MTP->dw1CProccessID) health.Launched(0);
        launchedAt = ::GetTickCount64();
    }
}

bool TExchTread::Pause(ClientHealth& health, MaintenanceWatch& maintenance) {
    // A restart asked before the pause is done by the pause's close and the continue's launch.
    requests_.TakeRestart();
    // Closed as at a stop: the close request of its mode, the stop limit, then force.
    MTP->Stop1C();
    health.Ended();
    requests_.SayPaused();
    // Nothing else wakes a paused service: no client, no schedule, no look.
    const HANDLE wake[] = {TerminateEvent(), requests_.ContinueAsked()};
    const DWORD woke = ::WaitForMultipleObjects(2, wake, FALSE, INFINITE);
    if (woke == WAIT_FAILED) throw plat::Error::FromLastError(L"WaitForMultipleObjects");
    if (woke != WAIT_OBJECT_0 + 1) return false;
    ::ResetEvent(requests_.ContinueAsked());
    // What was asked while paused (a restart, RestartAt's times) is done by
    // this launch.
    requests_.TakeRestart();
    maintenance.PassOver();
    MTP->ForgetEndedClient();
    MTP->Start1C();
    if (!MTP->dw1CProccessID) health.Launched(0);  // not launched: no client, said
    return true;
}
