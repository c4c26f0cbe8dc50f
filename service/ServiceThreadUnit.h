#pragma once
// The exchange thread: owns the client controller for its whole run,
// launches the client, watches it until told to terminate, then closes it.

#include <functional>

#include "platform/Thread.h"

class TMainTaskProcessor;

class TExchTread : public plat::Thread {
public:
    explicit TExchTread(bool createSuspended);
    ~TExchTread() override;

    // Called on the exchange thread, at least every few seconds, while a stop
    // waits for the client and the client is still being worked on. Set it
    // before Start.
    void SetStopProgress(std::function<void()> progress);

    TMainTaskProcessor* MTP = nullptr;  // the controller, empty outside Execute

protected:
    void Execute() override;

private:
    std::function<void()> stopProgress_;
};
