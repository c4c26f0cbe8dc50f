#include "settings/ServiceCallThread.h"

#include "platform/UniqueHandle.h"

ServiceCallThread::ServiceCallThread() : thread_([this] { Run(); }) {}

ServiceCallThread::~ServiceCallThread() {
    {
        // Set under the lock, so that Run cannot miss it between testing its condition and going
        // to sleep. The lock is released before join, because Run needs it to finish.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void ServiceCallThread::Post(std::function<void()> call, bool cleanup) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        calls_.push_back(Call{std::move(call), cleanup});
    }
    wake_.notify_one();
}

void ServiceCallThread::Run() {
    for (;;) {
        // Declared outside the locked block, so what the closure holds is destroyed after the
        // mutex is free, even on the continue below.
        Call call;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !calls_.empty(); });
            // Only stopping wakes the thread with an empty queue, so it ends after the queue is
            // drained: with a start and a cleanup left, the start is dropped, the cleanup runs,
            // and the third pass returns.
            if (calls_.empty()) return;
            call = std::move(calls_.front());
            calls_.pop_front();
            // Dropped, but freed here like the others, so that what it holds
            // (an opened service) is closed on this thread too.
            if (stopping_ && !call.cleanup) continue;
        }
        call.fn();
    }
}

namespace {

// Makes one call on the thread and waits for its result; `failed` when the
// caller stops waiting. The event orders the result's write before its read.
template <class Result>
Result CallOnThread(ServiceCallThread& thread, ServiceWait& wait, std::function<Result()> call,
                    Result failed) {
    // Shared by both threads: if the caller stops waiting, the late call still has a live result
    // and event to write to.
    struct Pending {
        plat::UniqueHandle done;
        Result result{};
    };
    auto pending = std::make_shared<Pending>();
    pending->done.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!pending->done) return failed;
    thread.Post([pending, call = std::move(call)] {
        pending->result = call();
        ::SetEvent(pending->done.get());
    });
    // After a false the worker may still be writing the result, so it must not be read.
    if (!wait.WaitFor(pending->done.get())) return failed;
    return std::move(pending->result);
}

struct StatusResult {
    bool ok = false;
    SERVICE_STATUS status{};
};

class OffThreadService final : public ServiceManagerApi::Service {
public:
    OffThreadService(std::shared_ptr<Service> inner, ServiceCallThread& thread, ServiceWait& wait)
        : inner_(std::move(inner)), thread_(thread), wait_(wait) {}
    ~OffThreadService() override {
        thread_.Post([inner = std::move(inner_)]() mutable { inner.reset(); }, true);
    }

    bool QueryStatus(SERVICE_STATUS& status) override {
        const StatusResult r = CallOnThread<StatusResult>(
            thread_, wait_,
            [inner = inner_] {
                StatusResult result;
                result.ok = inner->QueryStatus(result.status);
                return result;
            },
            {});
        if (r.ok) status = r.status;
        return r.ok;
    }
    bool Start() override {
        return CallOnThread<bool>(
            thread_, wait_, [inner = inner_] { return inner->Start(); }, false);
    }
    bool Stop(SERVICE_STATUS& status) override { return Control(&Service::Stop, status); }
    bool Continue(SERVICE_STATUS& status) override { return Control(&Service::Continue, status); }

private:
    // A control that fills the status record (the stop, the continue): the
    // record the caller gave stays as it was when the call never ran.
    bool Control(bool (Service::*control)(SERVICE_STATUS&), SERVICE_STATUS& status) {
        StatusResult unchanged;
        unchanged.status = status;
        const StatusResult r = CallOnThread<StatusResult>(
            thread_, wait_,
            [inner = inner_, unchanged, control] {
                StatusResult result = unchanged;
                result.ok = ((*inner).*control)(result.status);
                return result;
            },
            unchanged);
        status = r.status;
        return r.ok;
    }

    // Shared rather than unique because std::function needs closures that can be copied.
    std::shared_ptr<Service> inner_;
    ServiceCallThread& thread_;
    ServiceWait& wait_;
};

}  // namespace

std::unique_ptr<ServiceManagerApi::Service> OffThreadServiceManager::Open(const std::wstring& machine,
                                                                          const std::wstring& name,
                                                                          DWORD access) {
    std::shared_ptr<Service> opened = CallOnThread<std::shared_ptr<Service>>(
        thread_, wait_,
        [inner = inner_, machine, name, access] {
            return std::shared_ptr<Service>(inner->Open(machine, name, access));
        },
        nullptr);
    if (!opened) return nullptr;
    return std::make_unique<OffThreadService>(std::move(opened), thread_, wait_);
}
