#pragma once
// What the service notices about a client that runs: windows it shows beside
// its hidden main window (a box nobody sees: an error of the infobase's code,
// a lost connection, a question) and a main window that stops answering.
// Each is logged once when it begins and once when it ends, with an event
// log entry of its own id, and kept in the client's status record for
// "Service.exe /status". Decides when such a client is due to be closed and
// launched again ([Service] RestartBlockedAfter, or an answer "restart").
//
// Bounded: a window of the same class and caption shown again within a
// minute of its last line is counted, not logged, and the count goes into
// its next line; the event log gets at most one entry a minute of each id.
// A client re-making one window in a loop thus writes a line a minute.
//
// The administrator's answers ([Answers], AnswerRules.h) act here on each
// window once: a window answered by a press or a close, or ignored, is not
// reported; one to be restarted for makes MendReason say so.
//
// A state machine without windows or clocks of its own: ClientWatch feeds it
// what it sees and the time, on the exchange thread.

#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "service/AnswerRules.h"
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
    // [Service] HungAfter; 0: a silence is not reported (it still counts for a relaunch)
    ULONGLONG hungAfterMs = ULONGLONG{settings::HungAfter.Default} * 1000;
    ULONGLONG mendAfterMs = 0;        // [Service] RestartBlockedAfter; 0: never
    ULONGLONG repeatQuietMs = 60000;  // a window shown again is logged at most this often
    ULONGLONG eventQuietMs = 60000;   // the event log's entries of one id at most this often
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
    // How an answer acts on a window; empty: the real ones (PressButton, a
    // posted WM_CLOSE). False: the button is not there, or the window is gone.
    std::function<bool(HWND, const std::wstring& button)> press;
    std::function<bool(HWND)> close;
    // The end of a reported window's line naming its picture (", снимок
    // <path>"); empty: PictureNote (WindowSurvey.h).
    std::function<std::wstring(HWND)> picture;
};

class ClientHealth {
public:
    ClientHealth(HealthTiming timing, HealthOutlets outlets, AnswerRules answers = {});

    // A client was launched (the first one, or one launched again): what was
    // noticed of the one before is forgotten without a word.
    void Launched(DWORD pid);
    // The client's process has ended (or the watch is over).
    void Ended();

    void WindowShown(HWND window, const WindowFacts& facts, ULONGLONG now);
    void WindowGone(HWND window);
    // A check sent at `sentAt` has not been answered in time.
    void Unanswered(ULONGLONG sentAt, ULONGLONG now);
    void Answered(ULONGLONG now);

    // Reports a silence that has now lasted HungAfter, and the end of a
    // window shown in a loop (with its repeats) a minute after its last showing.
    void Tick(ULONGLONG now);
    // The tick count at which Tick or MendReason has something to do; 0: none.
    ULONGLONG NextDueAt() const;

    // Why the client is to be closed and launched again now; empty: it is not.
    std::wstring MendReason(ULONGLONG now) const;
    // Logs the reason and reports it to the event log.
    void ReportMend(const std::wstring& reason);

    const ClientStatus& Status() const { return status_; }

    // Whether the main window's answers are worth asking for: a silence is
    // reported (HungAfter) or mended (RestartBlockedAfter). Both off (the
    // defaults): no check at all, and a healthy client wakes no one.
    bool WantsAnswerChecks() const { return timing_.hungAfterMs || timing_.mendAfterMs; }

private:
    struct Shown {
        WindowFacts facts;
        ULONGLONG since;  // the first showing of its series (see Series)
        bool said;        // its showing was logged: so will its end be
    };
    // The showings of one class and caption: a window re-made again and
    // again is one series, blocking since its first showing.
    struct Series {
        std::wstring className, caption;
        ULONGLONG first = 0;     // first showing of the series
        ULONGLONG saidAt = 0;    // its last line
        ULONGLONG lastSeen = 0;  // its last showing or end
        unsigned repeats = 0;    // showings not logged since that line
    };
    // Reports the line to the event log (at most once a minute per id) and
    // gives it back for the day's log.
    std::wstring Reported(DWORD eventId, bool warning, std::wstring line);
    // True when the window was answered and is not to be reported.
    bool Answer(HWND window, const WindowFacts& facts);
    void Publish();
    const Shown* Oldest() const;
    // The series of a window shown in a loop whose repeats are not said yet; null: none.
    const Series* Repeating() const;
    bool ShownOf(const Series& series) const;
    // Ends the series that have not been seen for a minute (or, with `all`,
    // every one: the client is gone), saying their repeats.
    void EndQuietSeries(ULONGLONG now, bool all = false);

    HealthTiming timing_;
    HealthOutlets outlets_;
    AnswerRules answers_;
    ClientStatus status_;
    ClientStatus published_;
    bool publishedOnce_ = false;
    bool launchedOnce_ = false;
    std::map<HWND, Shown> shown_;
    std::map<std::wstring, Series> series_;
    std::map<DWORD, ULONGLONG> eventAt_;  // the last entry of each id
    std::set<HWND> answered_;             // answered or ignored: not looked at again
    std::set<std::wstring> missingSaid_;  // rules whose button was not there, said once
    std::wstring restartFor_;             // an answer "restart": MendReason's text
    ULONGLONG now_ = 0;                   // the latest time told
    // Being closed to be launched again: a late answer of it is no news.
    bool mending_ = false;
    ULONGLONG silentSince_ = 0;  // the first unanswered check's send time, 0: answering
    bool hungReported_ = false;
};
