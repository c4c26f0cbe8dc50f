#pragma once
// What the service notices about a client that runs: windows it shows beside
// its hidden main window (a box nobody sees: an error of the infobase's code,
// a lost connection, a question) and a main window that stops answering.
// Each is logged once when it begins and once when it ends, with an event
// log entry of its own id, and kept in the client's status record for
// "Service.exe /status". Decides when such a client is due to be closed and
// launched again ([Service] RestartBlockedAfter).
//
// A state machine without windows or clocks of its own: ClientWatch feeds it
// what it sees and the time, on the exchange thread.

#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include "service/HealthRecord.h"
#include "shared/SettingsSchema.h"

namespace plat {
class EventLog;
}

// The event ids of the reports (EventMessages.mc holds their messages).
constexpr DWORD kEventWindowShown = 1001;
constexpr DWORD kEventWindowGone = 1002;
constexpr DWORD kEventNotAnswering = 1003;
constexpr DWORD kEventAnswering = 1004;
constexpr DWORD kEventRelaunchedBlocked = 1005;

struct HealthTiming {
    ULONGLONG hungAfterMs = ULONGLONG{settings::HungAfter.Default} * 1000;  // [Service] HungAfter
    ULONGLONG mendAfterMs = 0;  // [Service] RestartBlockedAfter; 0: never
};

struct WindowFacts {
    std::wstring className;
    std::wstring caption;
    std::wstring text;  // its static controls' texts
};

struct HealthOutlets {
    plat::EventLog* events = nullptr;  // null: the application event log
    // Receives the status after every change; empty: it is kept nowhere.
    std::function<void(const ClientStatus&)> publish;
};

class ClientHealth {
public:
    ClientHealth(HealthTiming timing, HealthOutlets outlets);

    // A client was launched (the first one, or one launched again): what was
    // noticed of the one before is forgotten without a word.
    void Launched(DWORD pid);
    // The client's process has ended.
    void Ended();

    void WindowShown(HWND window, const WindowFacts& facts, ULONGLONG now);
    void WindowGone(HWND window);
    // A check sent at `sentAt` has not been answered in time.
    void Unanswered(ULONGLONG sentAt, ULONGLONG now);
    void Answered(ULONGLONG now);

    // Reports a silence that has now lasted HungAfter.
    void Tick(ULONGLONG now);
    // The tick count at which Tick or MendReason has something to do; 0: none.
    ULONGLONG NextDueAt() const;

    // Why the client is to be closed and launched again now; empty: it is not.
    std::wstring MendReason(ULONGLONG now) const;
    // Logs the reason and reports it to the event log.
    void ReportMend(const std::wstring& reason);

    const ClientStatus& Status() const { return status_; }

private:
    struct Shown {
        WindowFacts facts;
        ULONGLONG since;
    };
    // Reports the line to the event log and gives it back for the day's log.
    std::wstring Reported(DWORD eventId, bool warning, std::wstring line);
    void Publish();
    const Shown* Oldest() const;

    HealthTiming timing_;
    HealthOutlets outlets_;
    ClientStatus status_;
    bool launchedOnce_ = false;
    std::map<HWND, Shown> shown_;
    ULONGLONG silentSince_ = 0;  // the first unanswered check's send time, 0: answering
    bool hungReported_ = false;
};
