/*
 * Turns sightings of a client's windows and its answered or missed checks into log lines, event
 * log entries and a published status. WindowShown first offers a window to the answer rules; what
 * they do not settle joins a series keyed by class and caption, which limits how often it is
 * logged. Unanswered and Answered mark the start and end of a silence, Tick reports what has
 * become due, and NextDueAt tells the caller when to come back. MendReason only says that a
 * relaunch is due, and ReportMend records it. Times are tick counts supplied by the caller, and 0
 * stands for "not set" in several fields, so real times must not be 0.
 */
#include "service/ClientHealth.h"

#include <cstdio>

#include "platform/ServiceApp.h"
#include "service/ClientWindows.h"
#include "service/LogUnit.h"
#include "service/WindowSurvey.h"
#include "shared/ServiceIdentity.h"

namespace {

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

std::wstring Described(const WindowFacts& f) {
    return L"класс " + Quoted(f.className) + L", заголовок " + Quoted(f.caption);
}

// Local time as "2024.01.31 09:05:07": 19 characters and the terminator, well within the 32 of the
// buffer.
std::wstring LocalNow() {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    wchar_t text[32];
    std::swprintf(text, 32, L"%04u.%02u.%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return text;
}

// Whole seconds, rounded down: 1999 ms reads "1 с".
std::wstring Seconds(ULONGLONG ms) { return std::to_wstring(ms / 1000) + L" с"; }

}  // namespace

// Fills in the real actions where an outlet is empty, so the other methods call press, close and
// picture without a test. `publish` may stay empty and is tested in Publish. Rules that were
// refused are logged here, once per object.
ClientHealth::ClientHealth(HealthTiming timing, HealthOutlets outlets, AnswerRules answers)
    : timing_(timing), outlets_(std::move(outlets)), answers_(std::move(answers)) {
    status_.servicePid = ::GetCurrentProcessId();
    if (!outlets_.press) outlets_.press = PressButton;
    if (!outlets_.close)
        outlets_.close = [](HWND window) { return ::PostMessageW(window, WM_CLOSE, 0, 0) != FALSE; };
    if (!outlets_.picture) outlets_.picture = PictureNote;
    for (const std::wstring& refused : answers_.refused) WriteLog(RefusedAnswerLine(refused));
}

void ClientHealth::Launched(DWORD pid) {
    // Has to precede the clearing below, which would drop repeats not yet written. With `all` set,
    // the 0 passed as time is not used.
    EndQuietSeries(0, true);  // the client before's repeats, said
    // The first launch is not counted, so three launches give two relaunches. `missingSaid_` and
    // `eventAt_` are deliberately absent from the clearing below: their limits run on across
    // clients.
    if (launchedOnce_) ++status_.relaunches;
    launchedOnce_ = true;
    shown_.clear();
    series_.clear();
    answered_.clear();
    restartFor_.clear();
    mending_ = false;
    silentSince_ = 0;
    hungReported_ = false;
    status_.clientPid = pid;
    status_.since = pid ? LocalNow() : std::wstring();
    Publish();
}

// Forgets the client but keeps the relaunch count and `launchedOnce_`, so the next Launched counts
// as a relaunch.
void ClientHealth::Ended() {
    EndQuietSeries(0, true);
    shown_.clear();
    series_.clear();
    answered_.clear();
    restartFor_.clear();
    mending_ = false;
    silentSince_ = 0;
    hungReported_ = false;
    status_.clientPid = 0;
    status_.since.clear();
    Publish();
}

void ClientHealth::WindowShown(HWND window, const WindowFacts& facts, ULONGLONG now) {
    now_ = now;
    // The same window may be told of many times; it is handled once, until WindowGone forgets its
    // handle.
    if (shown_.count(window) || answered_.count(window)) return;
    if (Answer(window, facts)) {
        answered_.insert(window);
        return;
    }
    // The newline keeps class and caption apart in the key. A series just created by the lookup
    // has lastSeen 0 and is filled in below.
    Series& series = series_[facts.className + L'\n' + facts.caption];
    // A minute without this window ends its series.
    if (!series.lastSeen || now - series.lastSeen >= timing_.repeatQuietMs)
        series = Series{facts.className, facts.caption, now};
    series.lastSeen = now;
    // With 60000 ms: a first showing at 100000 is logged; one at 130000 is only counted; one at
    // 165000 is logged with "показано снова 1 раз", as 65000 ms have passed since the last line.
    // The series still begins at 100000, because its gaps stayed under a minute.
    const bool say = !series.saidAt || now - series.saidAt >= timing_.repeatQuietMs;
    // Stores the start of the series, not `now`, so a window closed and re-made goes on ageing
    // towards a relaunch. With `say` false its end will not be logged either.
    shown_[window] = Shown{facts, series.first, say};
    if (!say) {
        ++series.repeats;
        Publish();
        return;
    }
    std::wstring line = L"1с показывает окно: " + Described(facts) + L", текст " + Quoted(facts.text);
    if (series.repeats)
        line += L", показано снова " + std::to_wstring(series.repeats) + L" раз после прошлой строки";
    series.saidAt = now;
    series.repeats = 0;
    WriteLog(Reported(kEventWindowShown, true, line + outlets_.picture(window)));
    Publish();
}

bool ClientHealth::Answer(HWND window, const WindowFacts& facts) {
    const AnswerRule* rule = answers_.Match(facts.caption, facts.text);
    if (!rule) return false;
    // Not "1с показывает окно": an answered window is not reported as shown.
    const std::wstring head = L"Ответ на окно 1с: " + Described(facts) + L"; правило [Answers] " +
                              Quoted(OneLine(rule->written)) + L": ";
    switch (rule->action) {
        case AnswerAction::Ignore: return true;  // opened on purpose: nothing to say
        case AnswerAction::Press:
            if (outlets_.press(window, rule->button)) {
                WriteLog(head + L"нажата кнопка " + Quoted(OneLine(rule->button)));
                return true;
            }
            // The insert succeeds only the first time for a rule, so a window re-made in a loop
            // does not repeat this line. Returning false lets the window be reported like one
            // without a rule.
            if (missingSaid_.insert(rule->written).second)
                WriteLog(head + L"кнопки " + Quoted(OneLine(rule->button)) +
                         L" в окне нет, окно не тронуто");
            return false;
        case AnswerAction::Close:
            outlets_.close(window);
            WriteLog(head + L"окну отправлено WM_CLOSE");
            return true;
        case AnswerAction::Restart:
            WriteLog(head + L"1с будет перезапущено");
            // The first reason is kept until the next Launched or Ended; later windows are logged
            // but do not replace it. Nothing is closed here: MendReason passes the text on.
            if (restartFor_.empty())
                restartFor_ = L"1с перезапускается: окно " + Quoted(facts.caption) +
                              L" (правило [Answers] " + Quoted(OneLine(rule->written)) + L")";
            return true;
    }
    return false;
}

void ClientHealth::WindowGone(HWND window) {
    // Windows reuses handles, so one left here would make a later window with the same value go
    // unnoticed.
    answered_.erase(window);
    const auto found = shown_.find(window);
    if (found == shown_.end()) return;
    // Copied because the erase below destroys the entry they come from.
    const WindowFacts facts = found->second.facts;
    const bool said = found->second.said;
    shown_.erase(found);
    const auto series = series_.find(facts.className + L'\n' + facts.caption);
    // The quiet minute is counted from the window's end, not from its showing. This method is
    // given no time, so the latest one told to the object serves.
    if (series != series_.end()) series->second.lastSeen = now_;
    if (said)
        WriteLog(
            Reported(kEventWindowGone, false, L"1с больше не показывает окно: " + Described(facts)));
    Publish();
}

void ClientHealth::Unanswered(ULONGLONG sentAt, ULONGLONG now) {
    // Only the first missed check sets the start: with checks sent at 10000 and 15000 the silence
    // counts from 10000. A send time of 0 becomes 1, since 0 means the client is answering.
    if (!silentSince_) silentSince_ = sentAt ? sentAt : 1;
    Tick(now);
}

void ClientHealth::Answered(ULONGLONG now) {
    now_ = now;
    // The answer of a client being closed for a relaunch comes while its
    // close waits (a sent message is taken meanwhile): it was mended, not healed.
    if (mending_) return;
    // Both are copied before the reset, because the line below needs the old start to state the
    // length of the silence.
    const ULONGLONG since = silentSince_;
    const bool reported = hungReported_;
    silentSince_ = 0;
    hungReported_ = false;
    if (!reported) return;  // a silence shorter than HungAfter goes unsaid
    WriteLog(
        Reported(kEventAnswering, false, L"1с снова отвечает, не отвечало " + Seconds(now - since)));
    Publish();
}

void ClientHealth::EndQuietSeries(ULONGLONG now, bool all) {
    for (auto it = series_.begin(); it != series_.end();) {
        const Series& series = it->second;
        // A series stays while a window of it is on screen, however long ago it was last seen;
        // `all` overrides both conditions.
        if (!all && (now - series.lastSeen < timing_.repeatQuietMs || ShownOf(series))) {
            ++it;
            continue;
        }
        if (series.repeats)
            WriteLog(Reported(kEventWindowGone, false,
                              L"1с больше не показывает окно: " +
                                  Described({series.className, series.caption, {}}) +
                                  L", показано снова " + std::to_wstring(series.repeats) +
                                  L" раз после прошлой строки"));
        // `series` refers to the erased entry, so its repeats have to be written before this. The
        // returned iterator carries the loop on.
        it = series_.erase(it);
    }
}

bool ClientHealth::ShownOf(const Series& series) const {
    for (const auto& entry : shown_)
        if (entry.second.facts.className == series.className &&
            entry.second.facts.caption == series.caption)
            return true;
    return false;
}

const ClientHealth::Series* ClientHealth::Repeating() const {
    for (const auto& entry : series_)
        if (entry.second.repeats) return &entry.second;
    return nullptr;
}

void ClientHealth::Tick(ULONGLONG now) {
    now_ = now;
    // Comes before Publish, so a loop that has ended no longer shows in the status.
    EndQuietSeries(now);
    Publish();
    // HungAfter 0: a silence is never reported (a long operation of the
    // infobase's code keeps the client from answering for minutes).
    if (!timing_.hungAfterMs || !silentSince_ || hungReported_ ||
        now - silentSince_ < timing_.hungAfterMs)
        return;
    // Set before the second Publish, which copies it into the status. It also keeps later ticks
    // from repeating the line until Answered, Launched or Ended clears it.
    hungReported_ = true;
    WriteLog(Reported(kEventNotAnswering, true,
                      L"1с не отвечает " + Seconds(now - silentSince_) +
                          L" (HungAfter в разделе [Service] файла " + ThisInstance().SettingsFileName() +
                          L")"));
    Publish();
}

// Takes the earliest of the pending deadlines. With a silence from 5000, HungAfter at 30000 ms and
// RestartBlockedAfter at 600000 ms, it gives 35000; once the silence is reported, 605000 remains.
ULONGLONG ClientHealth::NextDueAt() const {
    ULONGLONG due = 0;
    const auto earlier = [&due](ULONGLONG at) {
        if (!due || at < due) due = at;
    };
    if (timing_.hungAfterMs && silentSince_ && !hungReported_)
        earlier(silentSince_ + timing_.hungAfterMs);
    for (const auto& entry : series_)
        if (entry.second.repeats) earlier(entry.second.lastSeen + timing_.repeatQuietMs);
    if (timing_.mendAfterMs) {
        if (const Shown* oldest = Oldest()) earlier(oldest->since + timing_.mendAfterMs);
        if (silentSince_) earlier(silentSince_ + timing_.mendAfterMs);
    }
    return due;
}

// The pointer leads into `shown_` and is good only until that entry is erased.
const ClientHealth::Shown* ClientHealth::Oldest() const {
    const Shown* oldest = nullptr;
    for (const auto& entry : shown_)
        if (!oldest || entry.second.since < oldest->since) oldest = &entry.second;
    return oldest;
}

std::wstring ClientHealth::MendReason(ULONGLONG now) const {
    // Stands before the test for 0, so a "restart" answer works even when RestartBlockedAfter is
    // off. After it, a window shown too long takes precedence over a silence.
    if (!restartFor_.empty()) return restartFor_;
    if (!timing_.mendAfterMs) return {};
    const std::wstring setting = L" (RestartBlockedAfter в разделе [Service] файла " +
                                 ThisInstance().SettingsFileName() + L")";
    // Whole minutes, rounded down: 150000 ms reads "2 мин".
    const auto minutes = [](ULONGLONG ms) { return std::to_wstring(ms / 60000) + L" мин"; };
    if (const Shown* oldest = Oldest(); oldest && now - oldest->since >= timing_.mendAfterMs)
        return L"1с перезапускается: окно " + Quoted(oldest->facts.caption) + L" показано " +
               minutes(now - oldest->since) + setting;
    if (silentSince_ && now - silentSince_ >= timing_.mendAfterMs)
        return L"1с перезапускается: не отвечает " + minutes(now - silentSince_) + setting;
    return {};
}

void ClientHealth::ReportMend(const std::wstring& reason) {
    // Until Launched or Ended clears it, Answered leaves the silence as it is and logs no
    // recovery.
    mending_ = true;
    WriteLog(Reported(kEventRelaunchedBlocked, true, reason));
}

std::wstring ClientHealth::Reported(DWORD eventId, bool warning, std::wstring line) {
    const auto last = eventAt_.find(eventId);
    // The limit goes by id, not by text: two different windows within a minute give one event
    // entry, yet both lines come back for the day's log. A skipped entry does not move the stored
    // time, so a steady stream still gets through once per interval.
    if (last != eventAt_.end() && now_ - last->second < timing_.eventQuietMs) return line;
    eventAt_[eventId] = now_;
    plat::EventLog& events = outlets_.events ? *outlets_.events : plat::SystemEventLog();
    events.Report(LogEventSource(), warning ? plat::EventType::Warning : plat::EventType::Information,
                  eventId, line);
    return line;
}

void ClientHealth::Publish() {
    const Shown* oldest = Oldest();
    // A window shown in a loop counts as shown between its showings too.
    const Series* repeating = oldest ? nullptr : Repeating();
    const std::wstring className = oldest      ? oldest->facts.className
                                   : repeating ? repeating->className
                                               : L"";
    const std::wstring caption = oldest ? oldest->facts.caption : repeating ? repeating->caption : L"";
    // The caption names the window, or its class when the caption is empty; with nothing shown or
    // repeating the field is empty.
    status_.window = caption.empty() ? className : caption;
    status_.notAnswering = hungReported_;
    // A window re-made in a loop changes nothing here: no write each time.
    const auto same = [](const ClientStatus& a, const ClientStatus& b) {
        return a.servicePid == b.servicePid && a.clientPid == b.clientPid && a.since == b.since &&
               a.relaunches == b.relaunches && a.window == b.window && a.notAnswering == b.notAnswering;
    };
    // `publishedOnce_` lets the first status through even if it equals the default one. After that
    // callers may call Publish freely, since an unchanged status stops here.
    if (publishedOnce_ && same(status_, published_)) return;
    publishedOnce_ = true;
    published_ = status_;
    if (outlets_.publish) outlets_.publish(status_);
}
