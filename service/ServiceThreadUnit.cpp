#include "service/ServiceThreadUnit.h"

#include <memory>

#include "service/ClientRestart.h"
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
    ControllerEnvironment env = env_;
    env.stopRequested = TerminateEvent();
    env.stopProgress = stopProgress_;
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

    try {
        Watch(restart);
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

void TExchTread::Watch(bool restart) {
    ClientRestartPolicy policy;  // the pauses, see ClientRestart.h

    MTP->Start1C();
    ULONGLONG launchedAt = ::GetTickCount64();
    // The flag is read before each step, the first one included. A step
    // returns at once when the stop begins: it waits on the terminate event.
    while (!Terminated()) {
        MTP->Sleepy();
        DWORD exitCode = 0;
        if (!restart || Terminated() || !EndedOnItsOwn(*MTP, exitCode)) continue;
        const DWORD delayMs = policy.NextDelayMs(::GetTickCount64() - launchedAt);
        // A stop or shutdown that begins during the pause ends it: no restart then.
        if (::WaitForSingleObject(TerminateEvent(), delayMs) != WAIT_TIMEOUT) break;
        WriteLog(RestartLogLine(exitCode, delayMs));
        // Forget the ended client and what it left running, and launch it
        // again with the settings read at this service start.
        MTP->ForgetEndedClient();
        MTP->Start1C();
        launchedAt = ::GetTickCount64();
    }
}
