#pragma once
// The service module: registers the process's instance ("Service1C", or a
// named one beside it) with its description and ties the
// service's life to the exchange thread. Starting the service starts the
// thread (and with it the 1C client); stopping it or shutting the machine
// down ends the thread (and with it, in order, the client).

#include <windows.h>

#include <memory>
#include <optional>

#include "platform/Lock.h"
#include "platform/ServiceApp.h"
#include "platform/UniqueHandle.h"
#include "service/ServiceThreadUnit.h"
#include "shared/ServiceAccountChange.h"

// After a crash the system starts the service again after this pause, on the
// first and second failure; a third within a day is left to the
// administrator (a service that keeps crashing must not keep relaunching
// its client).
constexpr DWORD kRestartAfterFailureMs = 60000;
constexpr DWORD kFailureCountResetSec = 24 * 60 * 60;

class TService1C : public plat::Service {
public:
    TService1C();
    ~TService1C() override;

    void ServiceCreate();
    void ServiceAfterInstall();
    void ServiceStart(bool& Started);
    void ServiceStop(bool& Stopped);
    void ServiceShutdown();
    void ServiceStopShutdown();

    // The lock of WriteLog. It is the process-lifetime LogLock and is never
    // deleted: the exchange thread may still be writing when the module's
    // stop handling ends (a stop that failed half-way, a client past its
    // limit), and a deleted critical section under a live writer is a crash.
    plat::CriticalSection* CritSection = nullptr;

    // With /install /account: the account the registration gets once made
    // (a refusal removes the registration again).
    std::optional<AccountChoice> AccountToApply;

    // What the exchange thread works with beside the settings (see
    // ExchangeEnvironment).
    ExchangeEnvironment ClientEnvironment;

    // The exchange thread while the service runs; empty otherwise.
    TExchTread* ExchangeThread() const { return thread_.get(); }

    DWORD PreshutdownTimeoutMs() const override;
    plat::FailureActions Recovery() const override;
    // [Service] DependOnService and DelayedStart of the instance's settings.
    plat::StartOrder StartAfter() const override;
    // ERROR_PROCESS_ABORTED when the last stop could not end the client,
    // ERROR_EXCEPTION_IN_SERVICE when an error ended the exchange thread.
    DWORD StopExitCode() const override { return stopExitCode_; }

protected:
    void AfterInstall() override { ServiceAfterInstall(); }
    void Start(bool& started) override { ServiceStart(started); }
    // kWindowsControl ("Service.exe /windows"): handed to the exchange thread.
    DWORD OwnControl(DWORD code) override;
    void Stop(bool& stopped) override { ServiceStop(stopped); }
    void Shutdown() override { ServiceShutdown(); }
    // Preshutdown comes first at a machine shutdown and does the whole stop;
    // a shutdown after it finds nothing left.
    void Preshutdown() override { ServiceShutdown(); }

private:
    void BeginChecks();

    std::unique_ptr<TExchTread> thread_;
    // Auto-reset, as long as the module: the control handler sets it on any
    // thread, whatever the exchange thread is doing then.
    plat::UniqueHandle windowsAsked_{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    DWORD stopExitCode_ = NO_ERROR;
};
