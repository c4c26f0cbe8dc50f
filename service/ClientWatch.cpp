#include "service/ClientWatch.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "service/ClientWindows.h"
#include "service/WindowSurvey.h"

namespace {

// The hook's callback has no context of its own; its events come on the
// thread that set it, which is the watch's.
thread_local ClientWatch* t_watch = nullptr;

// A window made by the client is looked at again this often until it is
// shown, for this long at most; a shown one, less often, until it is gone
// (a box may stay up for days).
constexpr ULONGLONG kLookEveryMs = 500;
constexpr ULONGLONG kFormingForMs = 5000;
constexpr ULONGLONG kShownLookEveryMs = 2000;

bool TopLevel(HWND window) { return ::GetAncestor(window, GA_ROOT) == window; }

// A box of the system's dialog class: what a client shows when it cannot go
// on (a splash or its own frames are of other classes).
bool IsDialogBox(HWND window) { return ClassOf(window) == L"#32770"; }

WindowFacts FactsOf(HWND window) {
    return {OneLine(ClassOf(window)), OneLine(CaptionOf(window)), StaticTextOf(window)};
}

}  // namespace

ClientWatch::ClientWatch(ClientHealth& health, WatchTiming timing, WaitCall systemWait)
    : health_(health), timing_(timing), systemWait_(std::move(systemWait)) {
    t_watch = this;
}

ClientWatch::~ClientWatch() {
    hook_.reset();
    t_watch = nullptr;
}

void ClientWatch::Follow(HANDLE process, DWORD pid, HWND main, HANDLE job) {
    if (pid != pid_ || process != process_) {
        hook_.reset();
        process_ = process;
        pid_ = pid;
        job_ = job;
        main_ = nullptr;
        ended_ = false;
        checkOut_ = false;
        unansweredSaid_ = false;
        forming_.clear();
        shown_.clear();
        // With a job, what the client starts shows windows too: every
        // process's events come, and Ours keeps the job's.
        if (pid_)
            hook_.reset(::SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_HIDE, nullptr, OnEvent,
                                          job_ ? 0 : pid_, 0,
                                          WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS));
        if (pid_) ScanShown();
    }
    // A window without a process (a client given up) is nobody's to check.
    if (!pid_ || !main || main == main_ || ended_) return;
    main_ = main;
    nextCheckAt_ = ::GetTickCount64() + timing_.checkEveryMs;
    ScanShown();
}

void ClientWatch::AnswerOn(HANDLE event, std::function<void()> answer) {
    request_ = event;
    answer_ = std::move(answer);
}

std::vector<DWORD> ClientWatch::Processes() const { return ClientProcesses(job_, pid_); }

bool ClientWatch::Ours(HWND window) const {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (!pid) return false;
    if (pid == pid_) return true;
    if (!job_) return false;
    const std::vector<DWORD> pids = Processes();
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

bool ClientWatch::Reportable(HWND window) const {
    if (window == main_ || !TopLevel(window)) return false;
    // Before the main window is known, only a box speaks of a fault.
    return main_ || IsDialogBox(window);
}

void ClientWatch::ScanShown() {
    // What was shown before the hook or the main window was known.
    for (HWND window : VisibleWindowsOf(Processes())) Seen(window, EVENT_OBJECT_SHOW);
}

void ClientWatch::Look(HWND window, ULONGLONG now) {
    if (!::IsWindow(window) || !Reportable(window)) return;
    if (!::IsWindowVisible(window)) {
        forming_.emplace(window, now + kFormingForMs);
        return;
    }
    forming_.erase(window);
    if (!shown_.insert(window).second) return;
    health_.WindowShown(window, FactsOf(window), now);
}

void ClientWatch::LookAgain(ULONGLONG now) {
    for (auto it = forming_.begin(); it != forming_.end();) {
        const HWND window = it->first;
        if (!::IsWindow(window) || now >= it->second) {
            it = forming_.erase(it);
        } else if (::IsWindowVisible(window)) {
            it = forming_.erase(it);
            Look(window, now);
        } else {
            ++it;
        }
    }
    for (auto it = shown_.begin(); it != shown_.end();) {
        const HWND window = *it;
        if (::IsWindow(window) && ::IsWindowVisible(window)) {
            ++it;
            continue;
        }
        it = shown_.erase(it);
        health_.WindowGone(window);
    }
}

void CALLBACK ClientWatch::OnEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child,
                                   DWORD, DWORD) noexcept {
    if (!t_watch || !window || object != OBJID_WINDOW || child != CHILDID_SELF) return;
    plat::GuardCallback([&] { t_watch->Seen(window, event); });
}

void ClientWatch::Seen(HWND window, DWORD event) {
    if (!pid_ || ended_ || window == main_) return;
    if (event == EVENT_OBJECT_HIDE || event == EVENT_OBJECT_DESTROY) {
        forming_.erase(window);
        if (shown_.erase(window)) health_.WindowGone(window);
        return;
    }
    // Only windows of the client's own processes are ever looked at (and answered).
    if (!TopLevel(window) || !Ours(window)) return;
    Look(window, ::GetTickCount64());
}

void CALLBACK ClientWatch::OnAnswer(HWND window, UINT, ULONG_PTR self, LRESULT) noexcept {
    auto* watch = reinterpret_cast<ClientWatch*>(self);
    // An answer of a client that has been replaced since is of no interest.
    if (watch != t_watch || window != watch->main_ || !watch->checkOut_) return;
    const ULONGLONG now = ::GetTickCount64();
    watch->checkOut_ = false;
    watch->unansweredSaid_ = false;
    watch->nextCheckAt_ = now + watch->timing_.checkEveryMs;
    plat::GuardCallback([&] { watch->health_.Answered(now); });
}

void ClientWatch::Pump() {
    // The hook's events and the check's answer are handled inside PeekMessage.
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

bool ClientWatch::Checking() const { return main_ && !ended_ && health_.WantsAnswerChecks(); }

void ClientWatch::RunDue(ULONGLONG now) {
    if (!pid_ || ended_) return;
    if (Checking() && !checkOut_ && now >= nextCheckAt_) {
        // Sent, not waited for: the answer comes back as a callback, so a
        // client that does not answer never holds the thread.
        if (::SendMessageCallbackW(main_, WM_NULL, 0, 0, OnAnswer, reinterpret_cast<ULONG_PTR>(this))) {
            checkOut_ = true;
            checkSentAt_ = now;
        } else {
            nextCheckAt_ = now + timing_.checkEveryMs;
        }
    }
    if (checkOut_ && !unansweredSaid_ && now - checkSentAt_ >= timing_.answerWithinMs) {
        unansweredSaid_ = true;
        health_.Unanswered(checkSentAt_, now);
    }
    if (!forming_.empty() || !shown_.empty()) {
        if (now >= lastLook_ + LookEveryMs()) {
            lastLook_ = now;
            LookAgain(now);
        }
    } else {
        lastLook_ = now;
    }
    health_.Tick(now);
}

ULONGLONG ClientWatch::LookEveryMs() const {
    return forming_.empty() ? kShownLookEveryMs : kLookEveryMs;
}

ULONGLONG ClientWatch::NextDueAt() const {
    if (!pid_ || ended_) return 0;
    ULONGLONG due = health_.NextDueAt();
    const auto earlier = [&due](ULONGLONG at) {
        if (!due || at < due) due = at;
    };
    if (Checking() && !checkOut_) earlier(nextCheckAt_);
    if (checkOut_ && !unansweredSaid_) earlier(checkSentAt_ + timing_.answerWithinMs);
    if (!forming_.empty() || !shown_.empty()) earlier(lastLook_ + LookEveryMs());
    return due;
}

bool ClientWatch::Wait(const HANDLE* given, DWORD count, DWORD ms) {
    std::vector<HANDLE> handles(given, given + count);
    const ULONGLONG until = ms == INFINITE ? 0 : ::GetTickCount64() + ms;
    for (;;) {
        Pump();
        const ULONGLONG now = ::GetTickCount64();
        RunDue(now);
        if (!health_.MendReason(now).empty()) return true;
        if (until && now >= until) return false;
        // The client's end is noticed too, also where no one else waits for it.
        const bool watchEnd = process_ && !ended_;
        handles.resize(count);
        if (watchEnd) handles.push_back(process_);
        const DWORD requestAt = static_cast<DWORD>(handles.size());
        if (request_) handles.push_back(request_);
        ULONGLONG wake = NextDueAt();
        if (until && (!wake || until < wake)) wake = until;
        const DWORD timeout = !wake ? INFINITE : wake > now ? static_cast<DWORD>(wake - now) : 0;
        const DWORD size = static_cast<DWORD>(handles.size());
        const DWORD woke = systemWait_ ? systemWait_(size, handles.data(), timeout, QS_ALLINPUT,
                                                     MWMO_INPUTAVAILABLE)
                                       : ::MsgWaitForMultipleObjectsEx(size, handles.data(), timeout,
                                                                       QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        plat::Win32CheckIf(woke == WAIT_FAILED, L"MsgWaitForMultipleObjectsEx");
        if (woke < WAIT_OBJECT_0 + count) return true;
        if (watchEnd && woke == WAIT_OBJECT_0 + count) {
            ended_ = true;
            hook_.reset();
            health_.Ended();
        } else if (request_ && woke == WAIT_OBJECT_0 + requestAt) {
            // A request that cannot be answered goes unanswered (its asker
            // says so): it never ends the watch, nor with it the client.
            plat::GuardCallback([&] { answer_(); });
        }
    }
}
