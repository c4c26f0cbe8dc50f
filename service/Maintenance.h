#pragma once
// What asks the exchange thread to close its client and launch it again, or
// to pause, beside the client's health: the command (Service.exe /restart,
// the service's own control), [Service] RestartAt's timer, [Service]
// RestartAboveMB's look at the client's memory, and the module's pause and
// continue. Requests come from any thread; the exchange thread acts on them
// one at a time, so no two of them overlap, nor one with a stop.

#include <windows.h>

#include <optional>
#include <string>

#include "platform/UniqueHandle.h"
#include "service/ClientMemory.h"
#include "service/RestartSchedule.h"

// The requests from outside the exchange thread. Made with the thread, so
// that a request that comes before its body runs is kept.
class MaintenanceRequests {
public:
    MaintenanceRequests();

    // From the module's handlers, on the service thread.
    void AskRestart() const { ::SetEvent(restart_.get()); }
    void AskPause() const {
        ::ResetEvent(paused_.get());
        ::SetEvent(pause_.get());
    }
    void AskContinue() const { ::SetEvent(continue_.get()); }
    // Before a new exchange thread: what was asked of the last one is gone.
    void Clear() const {
        for (HANDLE event : {restart_.get(), pause_.get(), continue_.get(), paused_.get()})
            ::ResetEvent(event);
    }
    // Signalled by the exchange thread once the client is closed for a pause.
    HANDLE Paused() const { return paused_.get(); }

    // The exchange thread's side. Each Take resets what it took.
    HANDLE RestartAsked() const { return restart_.get(); }
    HANDLE PauseAsked() const { return pause_.get(); }
    HANDLE ContinueAsked() const { return continue_.get(); }
    bool TakeRestart() const { return Take(restart_.get()); }
    bool TakePause() const { return Take(pause_.get()); }
    void SayPaused() const { ::SetEvent(paused_.get()); }

private:
    static bool Take(HANDLE event);
    plat::UniqueHandle restart_, pause_, continue_, paused_;  // manual reset
};

// A restart the settings ask for, with what it logs and keeps.
struct MaintenanceRestart {
    DWORD eventId;
    std::wstring line;  // the log line and the event's text
    std::wstring why;   // for /status
};

// RestartAt and RestartAboveMB, on the exchange thread.
class MaintenanceWatch {
public:
    // `restartAt` as written; a text that is no list of times is said once
    // in the log and schedules nothing. 0 MB: no look at the memory.
    MaintenanceWatch(const std::wstring& restartAt, DWORD restartAboveMB, RestartClock clock = {},
                     MemoryProbe probe = {});

    // RestartAt's timer, to be waited on with the rest; null without times.
    HANDLE Timer() const { return timer_.get(); }
    // Signalled by the memory look once the client holds more than the limit.
    HANDLE MemoryAbove() const { return memoryAbove_.get(); }

    // The once-a-minute look at the client's memory (the job's processes).
    void LookAtMemory(HANDLE job, DWORD clientPid);
    // What is due now, schedule first; resets it and sets the timer for the
    // next time.
    std::optional<MaintenanceRestart> TakeDue();
    // After a pause: the times passed meanwhile are done, the timer set anew.
    void PassOver();

private:
    void Arm();

    RestartClock clock_;
    MemoryProbe probe_;
    std::optional<RestartSchedule> schedule_;
    ULONGLONG limitBytes_ = 0;
    ULONGLONG heldBytes_ = 0;  // the figure the look found above the limit
    plat::UniqueHandle timer_;
    plat::UniqueHandle memoryAbove_;  // manual reset
};
