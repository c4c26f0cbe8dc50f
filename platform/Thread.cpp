#include "platform/Thread.h"

#include "platform/Error.h"

namespace plat {

Thread::Thread(bool createSuspended) {
    terminateEvent_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Win32Check(terminateEvent_.get(), L"CreateEventW");
    // Always created suspended: the body must not run before the object exists.
    thread_.reset(::CreateThread(nullptr, 0, &Thread::ThreadProc, this, CREATE_SUSPENDED, &threadId_));
    Win32Check(thread_.get(), L"CreateThread");
    if (!createSuspended) Start();
}

Thread::~Thread() { EndAndWait(); }

void Thread::EndAndWait() noexcept {
    // A thread that never ran is let go with its flag set, so its body is
    // skipped and the thread ends at once. One that cannot be resumed never
    // runs at all: there is nothing to wait for.
    Terminate();
    if (!started_ && !Resume()) return;
    WaitFor();
}

void Thread::Start() {
    if (started_) return;
    Win32Check(Resume(), L"ResumeThread");
}

bool Thread::Resume() noexcept {
    if (::ResumeThread(thread_.get()) == static_cast<DWORD>(-1)) return false;
    started_ = true;
    return true;
}

void Thread::Terminate() {
    terminated_.store(true);
    ::SetEvent(terminateEvent_.get());
}

void Thread::WaitFor() {
    // A thread that was never started has nothing to wait for.
    if (!started_) return;
    ::WaitForSingleObject(thread_.get(), INFINITE);
}

DWORD WINAPI Thread::ThreadProc(void* param) noexcept {
    auto* self = static_cast<Thread*>(param);
    // Terminated before it ran: the body is skipped altogether.
    if (!self->terminated_.load()) {
        try {
            self->Execute();
        } catch (...) {
            // Kept for the owner, never reported and never let out of the thread.
            self->fatal_ = std::current_exception();
        }
    }
    self->finished_.store(true);
    return 0;
}

}  // namespace plat
