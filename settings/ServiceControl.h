#pragma once
// Querying, starting and stopping a service through the service control
// manager (its calls and its wait through platform/ServiceManager), and
// launching the installer. Every failure is quiet: the result
// (state 0 or false) is all a caller learns.

#include <windows.h>

#include <memory>
#include <string>

#include "platform/UniqueHandle.h"

// The service calls the routines make, so that tests can script the manager.
class ServiceManagerApi {
public:
    // One opened service; closing it closes the service handle, then the manager's.
    class Service {
    public:
        virtual ~Service() = default;
        // Fills the record only on success.
        virtual bool QueryStatus(SERVICE_STATUS& status) = 0;
        virtual bool Start() = 0;
        // Sends the stop control. The system fills the record with the latest
        // status, also when it refuses because the service is not running.
        virtual bool Stop(SERVICE_STATUS& status) = 0;
    };

    virtual ~ServiceManagerApi() = default;
    // Connects to the manager (empty machine: this one) and opens the service
    // with the given rights; nullptr when either fails.
    virtual std::unique_ptr<Service> Open(const std::wstring& machine, const std::wstring& name,
                                          DWORD access) = 0;
};

// How the wait loops let time pass. The real one keeps the window's messages
// flowing; tests use a scripted clock.
class ServiceWait {
public:
    virtual ~ServiceWait() = default;
    // Processes pending window messages; false once the program is quitting.
    virtual bool ProcessMessages() = 0;
    // Lets the time pass; false once the program is quitting.
    virtual bool Sleep(DWORD ms) = 0;
    // Until `done` is signalled; false once the program is quitting (or the
    // wait itself fails), and then the caller stops waiting.
    virtual bool WaitFor(HANDLE done) = 0;
    virtual ULONGLONG NowMs() = 0;
};

ServiceManagerApi& SystemServiceManager();
// Sleeps in slices of kWaitSliceMs and waits for calls made on another
// thread, processing window messages all the while, so that the window never
// stops answering while a service starts or stops.
ServiceWait& PumpingServiceWait();

constexpr DWORD kWaitSliceMs = 50;

// The longest a start or stop wait lasts: the service's stop limit
// ([Service] StopTimeout of the settings file beside the program) plus the margin.
DWORD ServiceWaitLimitMs();
DWORD ServiceWaitLimitMs(DWORD stopTimeoutSec);

// The service's current state (SERVICE_STOPPED 1 .. SERVICE_PAUSED 7), or 0
// when the manager or the service cannot be opened or queried.
DWORD QueryServiceState(const std::wstring& machine, const std::wstring& name);
DWORD QueryServiceState(ServiceManagerApi& scm, const std::wstring& machine, const std::wstring& name);

// True when the service ended up running. The wait ends when the service
// runs, reports stopped, its check point goes down, a query fails, the
// program quits, or the limit passes.
bool StartServiceAndWait(const std::wstring& machine, const std::wstring& name);
bool StartServiceAndWait(ServiceManagerApi& scm, ServiceWait& wait, const std::wstring& machine,
                         const std::wstring& name, DWORD limitMs);

// True when the service ended up stopped (also when it was stopped already).
bool StopServiceAndWait(const std::wstring& machine, const std::wstring& name);
bool StopServiceAndWait(ServiceManagerApi& scm, ServiceWait& wait, const std::wstring& machine,
                        const std::wstring& name, DWORD limitMs);

// Starts the command line and does not wait; a program that cannot be
// started goes unnoticed.
void RunCommand(const std::wstring& commandLine);
// The same, keeping the started process for whoever waits for its end; an
// empty handle when it could not be started.
plat::UniqueHandle StartCommand(const std::wstring& commandLine);
