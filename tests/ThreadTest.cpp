// The thread class: start, terminate flag, fatal errors, skipped bodies.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>

#include "platform/Error.h"
#include "platform/Thread.h"
#include "platform/UniqueHandle.h"

namespace {

// A body given as a function; runs it once.
class Body : public plat::Thread {
public:
    // The thread is created suspended, so it cannot call Execute before body_ and the rest of the
    // object are built.
    template <typename F>
    explicit Body(F f) : plat::Thread(true), body_(std::move(f)) {}
    // The wait belongs in this destructor: by the time the base destructor runs, body_ and this
    // Execute are already gone.
    ~Body() override { EndAndWait(); }
    std::atomic<int> runs{0};

protected:
    void Execute() override {
        // Counted before the body is called, so a body that throws still counts as run.
        ++runs;
        body_(*this);
    }

private:
    std::function<void(Body&)> body_;
};

TEST(Thread, RunsTheBodyOnItsOwnThreadAndEnds) {
    std::atomic<DWORD> bodyThread{0};
    Body t([&](Body&) { bodyThread = ::GetCurrentThreadId(); });
    EXPECT_FALSE(t.Finished());
    t.Start();
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
    EXPECT_EQ(t.runs, 1);
    EXPECT_EQ(bodyThread.load(), t.ThreadId());
    EXPECT_NE(bodyThread.load(), ::GetCurrentThreadId());
    EXPECT_FALSE(t.FatalException());
    t.WaitFor();  // a second wait returns at once
}

// The system's own count says the thread is held, with no wait that a busy
// machine could outrun.
DWORD SuspendCount(DWORD threadId) {
    HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, threadId);
    // No real count equals this value, so a failed open cannot pass for a suspended thread.
    if (!thread) return static_cast<DWORD>(-1);
    // SuspendThread returns the count before its own call, so a thread held once gives 1. The
    // resume takes back only what this call added.
    const DWORD count = ::SuspendThread(thread);
    ::ResumeThread(thread);
    ::CloseHandle(thread);
    return count;
}

TEST(Thread, CreatedSuspendedWaitsForStart) {
    Body t([](Body&) {});
    EXPECT_EQ(SuspendCount(t.ThreadId()), 1u);
    EXPECT_EQ(t.runs, 0);
    t.Start();
    t.WaitFor();
    EXPECT_EQ(t.runs, 1);
}

TEST(Thread, TerminateSetsTheFlagAndWakesTheEvent) {
    std::atomic<bool> sawFlag{false};
    plat::UniqueHandle waiting(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(waiting);
    Body t([&](Body& self) {
        ::SetEvent(waiting.get());
        ::WaitForSingleObject(self.TerminateEvent(), INFINITE);
        // Terminate has to set the flag before it signals the event, or the body could wake and
        // still read false.
        sawFlag = self.Terminated();
    });
    t.Start();
    // Makes sure the body is running. A Terminate that came earlier would skip it and leave
    // sawFlag false.
    ASSERT_EQ(::WaitForSingleObject(waiting.get(), 30000), WAIT_OBJECT_0);
    EXPECT_FALSE(t.Finished()) << "the body waits for the event alone";
    t.Terminate();
    t.WaitFor();
    EXPECT_TRUE(sawFlag);
}

TEST(Thread, ErrorLeavingTheBodyIsKeptNotEscaped) {
    struct Case {
        const char* name;
        std::function<void()> raise;
    };
    const Case cases[] = {
        {"plat::Error", [] { throw plat::Error(L"Cannot create file", L"CreateFileW", 5); }},
        {"std exception", [] { throw std::runtime_error("boom"); }},
        {"not an exception class", [] { throw 42; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> after{false};
        Body t([&](Body&) {
            c.raise();
            after = true;
        });
        t.Start();
        t.WaitFor();
        EXPECT_TRUE(t.Finished());
        EXPECT_FALSE(after);
        // Rethrowing a null exception_ptr is undefined, so the test stops here if nothing was
        // kept.
        ASSERT_TRUE(t.FatalException());
        EXPECT_ANY_THROW(std::rethrow_exception(t.FatalException()));
    }
    // Checks that the error keeps its type, message and code when it is rethrown on another
    // thread.
    Body own([](Body&) { throw plat::Error(L"Cannot create file", L"CreateFileW", 5); });
    own.Start();
    own.WaitFor();
    try {
        std::rethrow_exception(own.FatalException());
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.Message(), L"Cannot create file");
        EXPECT_EQ(e.Code(), 5u);
    }
}

TEST(Thread, BodyIsSkippedWhenTerminatedBeforeItRuns) {
    Body t([](Body&) {});
    // Terminate comes before Start, so the flag is already set when the thread first runs; it ends
    // normally without calling Execute.
    t.Terminate();
    t.Start();
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
    EXPECT_EQ(t.runs, 0);
    EXPECT_FALSE(t.FatalException());
}

TEST(Thread, NeverStartedThreadIsLetGoWithoutRunning) {
    // Declared outside the block because t.runs is destroyed with t, and a body run by the
    // destructor must still be seen.
    std::atomic<int> ran{0};
    DWORD threadId = 0;
    {
        Body t([&](Body&) { ++ran; });
        threadId = t.ThreadId();
        t.WaitFor();  // nothing to wait for
        EXPECT_EQ(t.runs, 0);
    }  // the destructor must neither hang nor run the body
    EXPECT_EQ(ran, 0);
    // And the thread itself is gone, not left suspended for ever.
    HANDLE thread = ::OpenThread(SYNCHRONIZE, FALSE, threadId);
    // A failed open means the thread is already gone, which is also a pass.
    if (thread) {
        EXPECT_EQ(::WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
        ::CloseHandle(thread);
    }
}

}  // namespace
