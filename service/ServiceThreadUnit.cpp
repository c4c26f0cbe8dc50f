#include "service/ServiceThreadUnit.h"

#include <memory>

#include "service/ClientHealth.h"
#include "service/ClientRestart.h"
#include "service/ClientWatch.h"
#include "service/HealthRecord.h"
#include "service/LogUnit.h"
#include "shared/ServiceOptions.h"

namespace {

// A client we launched whose process has ended; its exit code.
bool EndedOnItsOwn(const TMainTaskProcessor& controller, DWORD& exitCode) {
    if (!controller.h1CProccess) return false;
    if (::WaitForSingleObject(controller.h1CProccess.get(), 0) != WAIT_OBJECT_0) return false;
    if (!::GetExitCodeProcess(controller.h1CProccess.get(), &exitCode)) exitCode = 0;
    return true;
}

HealthTiming HealthTimingOf(const ServiceOptions& options, const ControllerEnvironment& env) {
    HealthTiming timing;
    timing.hungAfterMs = ULONGLONG{options.HungAfterSec} * 1000;
    timing.mendAfterMs = env.mendAfterMs ? env.mendAfterMs
                                         : ULONGLONG{options.RestartBlockedAfterMin} * 60000;
    return timing;
}

HealthOutlets HealthOutletsOf(const ControllerEnvironment& env) {
    HealthOutlets outlets;
    outlets.events = env.events;
    if (!env.serviceName.empty())
        outlets.publish = [name = env.serviceName](const ClientStatus& s) {
            PublishClientStatus(name, s);
        };
    return outlets;
}

}  // namespace

TExchTread::TExchTread(bool createSuspended, ControllerEnvironment env)
    : plat::Thread(true), env_(std::move(env)) {
    if (!createSuspended) Start();
}

TExchTread::~TExchTread() {
    // The body uses our members: it must be over before they go.
    EndAndWait();
}

void TExchTread::SetStopProgress(std::function<void()> progress) { stopProgress_ = std::move(progress); }

void TExchTread::Execute() {
    // Made with the controller's options, once it has read them (below).
    ClientWatch* watch = nullptr;
    ControllerEnvironment env = env_;
    env.stopRequested = TerminateEvent();
    env.stopProgress = stopProgress_;
    env.wait = [this, &watch](const HANDLE* handles, DWORD count, DWORD ms) {
        watch->Follow(MTP->h1CProccess.get(), MTP->dw1CProccessID, MTP->hMain1CWindow);
        return watch->Wait(handles, count, ms);
    };
    // The controller goes with the body, also when an error ends it early
    // (a client still running then goes with the controller's job).
    struct Owner {
        TMainTaskProcessor*& field;
        std::unique_ptr<TMainTaskProcessor> controller;
        ~Owner() { field = nullptr; }
    } owner{MTP, std::make_unique<TMainTaskProcessor>(std::move(env))};
    MTP = owner.controller.get();
    // Off by default: a client that ends on its own then stays ended.
    const bool restart = MTP->Options().RestartClient;
    MTP->WakeOnClientEnd(restart);

    ClientHealth health(HealthTimingOf(MTP->Options(), env_), HealthOutletsOf(env_));
    ClientWatch watching(health, env_.watchTiming, env_.systemWait);
    watch = &watching;
    // The status record goes with the run: /status then finds no client.
    struct ClearRecord {
        const std::wstring& name;
        ~ClearRecord() {
            if (!name.empty()) ClearClientStatus(name);
        }
    } clearRecord{env_.serviceName};

    try {
        Watch(restart, health);
    } catch (...) {
        // An error must not end the client outright with the controller's
        // job: it is closed in order first, as at a stop.
        MTP->Stop1C();
        clientLeftRunning_ = MTP->ClientLeftRunning();
        throw;
    }
    MTP->Stop1C();
    clientLeftRunning_ = MTP->ClientLeftRunning();
}

void TExchTread::Watch(bool restart, ClientHealth& health) {
    ClientRestartPolicy policy;  // the pauses, see ClientRestart.h

    MTP->Start1C();
    health.Launched(MTP->dw1CProccessID);
    ULONGLONG launchedAt = ::GetTickCount64();
    // The flag is read before each step, the first one included. A step
    // returns at once when the stop begins: it waits on the terminate event.
    while (!Terminated()) {
        MTP->Sleepy();
        if (Terminated()) break;
        DWORD exitCode = 0;
        const std::wstring blocked = health.MendReason(::GetTickCount64());
        if (!blocked.empty()) {
            // Closed as at a stop: the close request of its mode, the stop
            // limit, then force.
            health.ReportMend(blocked);
            MTP->Stop1C();
            // One that could not be ended is not joined by a second one.
            if (MTP->ClientLeftRunning()) {
                health.Ended();
                continue;
            }
        } else if (!restart || !EndedOnItsOwn(*MTP, exitCode)) {
            continue;
        }
        const DWORD delayMs = policy.NextDelayMs(::GetTickCount64() - launchedAt);
        // A stop or shutdown that begins during the pause ends it: no restart then.
        if (::WaitForSingleObject(TerminateEvent(), delayMs) != WAIT_TIMEOUT) break;
        if (blocked.empty()) WriteLog(RestartLogLine(exitCode, delayMs));
        // Forget the ended client and what it left running, and launch it
        // again with the settings read at this service start.
        MTP->ForgetEndedClient();
        MTP->Start1C();
        health.Launched(MTP->dw1CProccessID);
        launchedAt = ::GetTickCount64();
    }
}
