#pragma once
// The exchange thread: owns the client controller for its whole run,
// launches the client, watches it until told to terminate, then closes it.

#include <functional>
#include <string>

#include "platform/Thread.h"
#include "service/ClientWatch.h"
#include "service/MainClass.h"

// What the exchange thread works with beside the settings file. The service
// leaves it at the real defaults; tests point it at a settings file and
// seams of their own.
struct ExchangeEnvironment {
    std::wstring settingsPath;  // empty: the instance's own settings file beside the executable
    // The controller's seams; the thread sets stopRequested, stopProgress and wait.
    ControllerEnvironment controller;
    // The client watch's (ClientWatch.h). systemWait is the call under its
    // wait; tests make it fail to show what an error in the thread does to a
    // running client.
    WatchTiming watchTiming;
    WaitCall systemWait;
    // The health watch's (ClientHealth.h).
    plat::EventLog* events = nullptr;  // null: the application event log
    std::wstring serviceName;          // whose status record is kept; empty: none
    // Times shorter than the settings file can say, for tests; 0: the file's.
    DWORD stopLimitMs = 0;      // [Service] StopTimeout
    ULONGLONG mendAfterMs = 0;  // [Service] RestartBlockedAfter
    // Signalled by "Service.exe /windows" (WindowsSwitch.h): the client's
    // windows are listed into the status record; null: never asked.
    HANDLE windowsAsked = nullptr;
};

class TExchTread : public plat::Thread {
public:
    explicit TExchTread(bool createSuspended, ExchangeEnvironment env = {});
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

    ExchangeEnvironment env_;
    std::function<void()> stopProgress_;
    bool clientLeftRunning_ = false;
};
