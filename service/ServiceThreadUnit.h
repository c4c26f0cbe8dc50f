#pragma once
// The exchange thread: owns the client controller for its whole run,
// launches the client, watches it until told to terminate, then closes it.

#include <functional>

#include "platform/Thread.h"
#include "service/MainClass.h"

class ClientHealth;

class TExchTread : public plat::Thread {
public:
    // The environment reaches the controller (tests point it at their own
    // settings file and logon; the service leaves it at the defaults).
    explicit TExchTread(bool createSuspended, ControllerEnvironment env = {});
    ~TExchTread() override;

    // Called on the exchange thread, at least every few seconds, while a stop
    // waits for the client and the client is still being worked on. Set it
    // before Start.
    void SetStopProgress(std::function<void()> progress);

    TMainTaskProcessor* MTP = nullptr;  // the controller, empty outside Execute

    // After WaitFor: the stop gave up on a client that could not be ended.
    bool ClientLeftRunning() const noexcept { return clientLeftRunning_; }

protected:
    void Execute() override;

private:
    // Launches the client and watches it (relaunching it when asked to, or
    // when it is blocked and mending is asked for) until the terminate flag
    // is set.
    void Watch(bool restart, ClientHealth& health);

    ControllerEnvironment env_;
    std::function<void()> stopProgress_;
    bool clientLeftRunning_ = false;
};
