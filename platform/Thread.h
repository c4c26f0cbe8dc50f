#pragma once
// A thread object in the manner of a class library's thread class: created
// suspended or running, a terminate flag the body reads (and an event it can
// wait on), Execute overridden, WaitFor for the end. The object is never
// freed by the thread itself: its owner deletes it after WaitFor. An
// exception escaping Execute ends the body and is kept as the thread's fatal
// error; it never leaves the thread and is never reported.
//
// The body runs on a thread of its own only after the object is complete:
// a derived class whose Execute uses its own members passes createSuspended
// true and calls Start at the end of its constructor (the base constructor
// would otherwise let the thread run before those members exist), and calls
// EndAndWait in its own destructor.

#include <windows.h>

#include <atomic>
#include <exception>

#include "platform/UniqueHandle.h"

namespace plat {

class Thread {
public:
    explicit Thread(bool createSuspended);
    virtual ~Thread();  // terminates, lets a never-started thread end, waits
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void Start();      // lets a suspended thread run
    void Terminate();  // sets the terminate flag (and wakes TerminateEvent waits)
    bool Terminated() const noexcept { return terminated_.load(); }
    // Waits until the body has ended; returns at once for a thread that ended
    // or was never started.
    void WaitFor();
    bool Finished() const noexcept { return finished_.load(); }

    HANDLE Handle() const noexcept { return thread_.get(); }
    DWORD ThreadId() const noexcept { return threadId_; }
    // Signalled by Terminate: bodies wait on it instead of sleeping blindly.
    HANDLE TerminateEvent() const noexcept { return terminateEvent_.get(); }
    // The error that ended the body, or null.
    std::exception_ptr FatalException() const noexcept { return fatal_; }

protected:
    virtual void Execute() = 0;
    // For destructors: sets the flag, lets a never-started thread run (so it
    // skips its body) and waits for the end.
    void EndAndWait() noexcept;

private:
    static DWORD WINAPI ThreadProc(void* self) noexcept;
    bool Resume() noexcept;

    UniqueHandle thread_;
    UniqueHandle terminateEvent_;
    DWORD threadId_ = 0;
    bool started_ = false;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::exception_ptr fatal_;
};

}  // namespace plat
