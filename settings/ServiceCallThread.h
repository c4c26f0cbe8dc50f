#pragma once
// Service-manager calls made off the window's thread. Opening, starting,
// stopping and querying a service can each block for a long while (the
// start until the service process has come up, any of them on a busy
// machine); made on a thread of their own, they leave the window free to
// answer while its handler waits for the result.

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "settings/ServiceControl.h"

// Runs the calls posted to it one at a time, in the order posted, on one
// thread of its own, so that every handle is used by one thread only.
class ServiceCallThread {
public:
    ServiceCallThread();
    // Waits for the call running and the cleanups posted; drops the other
    // calls not yet begun.
    ~ServiceCallThread();
    ServiceCallThread(const ServiceCallThread&) = delete;
    ServiceCallThread& operator=(const ServiceCallThread&) = delete;

    // A cleanup (closing a handle) still runs when the thread is being ended.
    void Post(std::function<void()> call, bool cleanup = false);

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    struct Call {
        std::function<void()> fn;
        bool cleanup = false;
    };
    std::deque<Call> calls_;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the rest exists
};

// The calls of another manager, each made on the call thread while the
// caller waits with its ServiceWait (the window's keeps the messages
// flowing). A call the caller stops waiting for (the program quitting) ends
// on the call thread and counts as failed. Closing a service is posted after
// the calls before it and not waited for.
class OffThreadServiceManager final : public ServiceManagerApi {
public:
    OffThreadServiceManager(std::shared_ptr<ServiceManagerApi> inner, ServiceCallThread& thread,
                            ServiceWait& wait)
        : inner_(std::move(inner)), thread_(thread), wait_(wait) {}

    std::unique_ptr<Service> Open(const std::wstring& machine, const std::wstring& name,
                                  DWORD access) override;

private:
    std::shared_ptr<ServiceManagerApi> inner_;
    ServiceCallThread& thread_;
    ServiceWait& wait_;
};
