#pragma once
// Asks a window of this thread, from a thread of its own, whether it answers:
// WM_NULL every 10 ms, each ask given up after `timeoutMs`.

#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/UniqueHandle.h"
#include "platform/MessagePump.h"

namespace testing_support {

class WindowProber {
public:
    WindowProber(HWND window, DWORD timeoutMs)
        : ended_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), thread_([this, window, timeoutMs] {
              while (!done_) {
                  const ULONGLONG t = ::GetTickCount64();
                  DWORD_PTR result = 0;
                  if (!::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result))
                      ++unanswered;
                  ++asked;
                  const ULONGLONG took = ::GetTickCount64() - t;
                  if (took > 100) ++slow;
                  if (took > slowest) slowest = took;
                  ::Sleep(10);
              }
              ::SetEvent(ended_.get());
          }) {}
    ~WindowProber() { Stop(); }
    WindowProber(const WindowProber&) = delete;
    WindowProber& operator=(const WindowProber&) = delete;

    // The window's thread goes on answering until the prober has ended: a
    // plain join here would leave the last ask unanswered.
    void Stop() {
        done_ = true;
        if (ended_) plat::WaitProcessingMessages(ended_.get());
        if (thread_.joinable()) thread_.join();
    }

    std::atomic<int> asked{0}, unanswered{0};
    std::atomic<int> slow{0};  // answered after more than 100 ms
    std::atomic<ULONGLONG> slowest{0};

private:
    std::atomic<bool> done_{false};
    plat::UniqueHandle ended_;
    std::thread thread_;
};

}  // namespace testing_support
