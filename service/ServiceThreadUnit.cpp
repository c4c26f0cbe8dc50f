#include "service/ServiceThreadUnit.h"

#include <memory>

TExchTread::TExchTread(bool createSuspended, ControllerEnvironment env)
    : plat::Thread(true), env_(std::move(env)) {
    if (!createSuspended) Start();
}

TExchTread::~TExchTread() {
    // The body uses our members: it must be over before they go.
    Terminate();
    Start();
    WaitFor();
}

void TExchTread::SetStopProgress(std::function<void()> progress) {
    stopProgress_ = std::move(progress);
}

void TExchTread::Execute() {
    ControllerEnvironment env = env_;
    env.stopRequested = TerminateEvent();
    env.stopProgress = stopProgress_;
    // The controller goes with the body, also when an error ends it early
    // (the client is then left as it is).
    struct Owner {
        TMainTaskProcessor*& field;
        std::unique_ptr<TMainTaskProcessor> controller;
        ~Owner() { field = nullptr; }
    } owner{MTP, std::make_unique<TMainTaskProcessor>(std::move(env))};
    MTP = owner.controller.get();

    MTP->Start1C();
    // The flag is read before each step, the first one included.
    while (!Terminated()) MTP->Sleepy();
    MTP->Stop1C();
}
