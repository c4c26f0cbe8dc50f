#pragma once
// The exchange thread's eyes on a running client, feeding ClientHealth:
// an event hook tells when a top-level window of the client (or of a process
// it started in its job) is made, shown, hidden or destroyed, and, where a
// hang can matter ([Service] HungAfter or RestartBlockedAfter), the main
// window gets a message that must be answered within a few seconds, once a
// minute. Nothing else wakes the thread while the client is healthy.
//
// Watched from the moment the client runs: before its main window is found,
// a box (a dialog, class "#32770": a wrong password, a lost server, a locked
// infobase) is reported at once; other windows (a splash) and the main
// window itself are not. Once the main window is known, every other window
// shown counts.
//
// A window just made is looked at again every half second until it is shown
// (for a few seconds at most), and a shown one every two seconds until it is
// gone. Windows reports its showing, hiding and destruction as events of
// their own, which end these looks at once; Wine (8.0) reports only the
// making, so there the looks are what notices the rest.
//
// Lives on the exchange thread, which must wait through Wait: the hook's
// events and the check's answer are delivered while it pumps messages.

#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "platform/UniqueHandle.h"
#include "service/ClientHealth.h"

// MsgWaitForMultipleObjectsEx's form: count, handles, timeout, wake mask, flags.
using WaitCall = std::function<DWORD(DWORD, const HANDLE*, DWORD, DWORD, DWORD)>;

struct WatchTiming {
    DWORD checkEveryMs = 60000;
    DWORD answerWithinMs = 5000;
};

class ClientWatch {
public:
    // systemWait empty: MsgWaitForMultipleObjectsEx.
    ClientWatch(ClientHealth& health, WatchTiming timing = {}, WaitCall systemWait = {});
    ~ClientWatch();
    ClientWatch(const ClientWatch&) = delete;
    ClientWatch& operator=(const ClientWatch&) = delete;

    // The client to watch, told at its launch and before each wait. A new
    // process is hooked and what it shows already is looked at; once its
    // main window is known (found and hidden) the checks begin. The process
    // and job handles are the controller's and must stay open while followed.
    void Follow(HANDLE process, DWORD pid, HWND main, HANDLE job = nullptr);

    // While Wait waits, `event` being signalled runs `answer` (a request
    // from outside the thread: "Service.exe /windows"); an error in it is
    // passed over.
    void AnswerOn(HANDLE event, std::function<void()> answer);

    // Like WaitForMultipleObjects for any of `handles` up to `ms`, meanwhile
    // handling the watch's events. True when a handle was signalled or the
    // client is due to be mended (ClientHealth::MendReason). A failed wait
    // throws: it would fail again at once, every time.
    bool Wait(const HANDLE* handles, DWORD count, DWORD ms);

    // The client's processes now: the client and what runs in its job.
    std::vector<DWORD> Processes() const;

private:
    static void CALLBACK OnEvent(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object, LONG child,
                                 DWORD thread, DWORD time) noexcept;
    static void CALLBACK OnAnswer(HWND window, UINT message, ULONG_PTR self, LRESULT result) noexcept;
    void Seen(HWND window, DWORD event);
    bool Ours(HWND window) const;
    bool Reportable(HWND window) const;
    void ScanShown();
    void Look(HWND window, ULONGLONG now);
    void LookAgain(ULONGLONG now);
    void Pump();
    void RunDue(ULONGLONG now);
    ULONGLONG NextDueAt() const;
    ULONGLONG LookEveryMs() const;
    bool Checking() const;

    ClientHealth& health_;
    WatchTiming timing_;
    WaitCall systemWait_;
    plat::UniqueWinEventHook hook_;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    HANDLE job_ = nullptr;
    HWND main_ = nullptr;
    bool ended_ = false;
    bool checkOut_ = false;  // a check waits for its answer
    ULONGLONG checkSentAt_ = 0;
    bool unansweredSaid_ = false;
    ULONGLONG nextCheckAt_ = 0;
    std::map<HWND, ULONGLONG> forming_;  // made, not shown yet: looked at until then
    std::set<HWND> shown_;
    ULONGLONG lastLook_ = 0;
    HANDLE request_ = nullptr;
    std::function<void()> answer_;
};
