#include "service/ClientHealth.h"

#include <cstdio>

#include "platform/ServiceApp.h"
#include "service/LogUnit.h"

namespace {

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

std::wstring Described(const WindowFacts& f) {
    return L"класс " + Quoted(f.className) + L", заголовок " + Quoted(f.caption);
}

std::wstring LocalNow() {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    wchar_t text[32];
    std::swprintf(text, 32, L"%04u.%02u.%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return text;
}

std::wstring Seconds(ULONGLONG ms) { return std::to_wstring(ms / 1000) + L" с"; }

}  // namespace

ClientHealth::ClientHealth(HealthTiming timing, HealthOutlets outlets)
    : timing_(timing), outlets_(std::move(outlets)) {
    status_.servicePid = ::GetCurrentProcessId();
}

void ClientHealth::Launched(DWORD pid) {
    if (launchedOnce_) ++status_.relaunches;
    launchedOnce_ = true;
    shown_.clear();
    silentSince_ = 0;
    hungReported_ = false;
    status_.clientPid = pid;
    status_.since = pid ? LocalNow() : std::wstring();
    Publish();
}

void ClientHealth::Ended() {
    shown_.clear();
    silentSince_ = 0;
    hungReported_ = false;
    status_.clientPid = 0;
    status_.since.clear();
    Publish();
}

void ClientHealth::WindowShown(HWND window, const WindowFacts& facts, ULONGLONG now) {
    if (shown_.count(window)) return;
    shown_[window] = Shown{facts, now};
    WriteLog(Reported(kEventWindowShown, true,
                      L"1с показывает окно: " + Described(facts) + L", текст " + Quoted(facts.text)));
    Publish();
}

void ClientHealth::WindowGone(HWND window) {
    const auto found = shown_.find(window);
    if (found == shown_.end()) return;
    const WindowFacts facts = found->second.facts;
    shown_.erase(found);
    WriteLog(Reported(kEventWindowGone, false, L"1с больше не показывает окно: " + Described(facts)));
    Publish();
}

void ClientHealth::Unanswered(ULONGLONG sentAt, ULONGLONG now) {
    if (!silentSince_) silentSince_ = sentAt ? sentAt : 1;
    Tick(now);
}

void ClientHealth::Answered(ULONGLONG now) {
    const ULONGLONG since = silentSince_;
    const bool reported = hungReported_;
    silentSince_ = 0;
    hungReported_ = false;
    if (!reported) return;  // a silence shorter than HungAfter goes unsaid
    WriteLog(
        Reported(kEventAnswering, false, L"1с снова отвечает, не отвечало " + Seconds(now - since)));
    Publish();
}

void ClientHealth::Tick(ULONGLONG now) {
    // HungAfter 0: a silence is never reported (a long operation of the
    // infobase's code keeps the client from answering for minutes).
    if (!timing_.hungAfterMs || !silentSince_ || hungReported_ ||
        now - silentSince_ < timing_.hungAfterMs)
        return;
    hungReported_ = true;
    WriteLog(Reported(kEventNotAnswering, true,
                      L"1с не отвечает " + Seconds(now - silentSince_) +
                          L" (HungAfter в разделе [Service] файла Service.ini)"));
    Publish();
}

ULONGLONG ClientHealth::NextDueAt() const {
    ULONGLONG due = 0;
    const auto earlier = [&due](ULONGLONG at) {
        if (!due || at < due) due = at;
    };
    if (timing_.hungAfterMs && silentSince_ && !hungReported_)
        earlier(silentSince_ + timing_.hungAfterMs);
    if (timing_.mendAfterMs) {
        if (const Shown* oldest = Oldest()) earlier(oldest->since + timing_.mendAfterMs);
        if (silentSince_) earlier(silentSince_ + timing_.mendAfterMs);
    }
    return due;
}

const ClientHealth::Shown* ClientHealth::Oldest() const {
    const Shown* oldest = nullptr;
    for (const auto& entry : shown_)
        if (!oldest || entry.second.since < oldest->since) oldest = &entry.second;
    return oldest;
}

std::wstring ClientHealth::MendReason(ULONGLONG now) const {
    if (!timing_.mendAfterMs) return {};
    const std::wstring setting = L" (RestartBlockedAfter в разделе [Service] файла Service.ini)";
    const auto minutes = [](ULONGLONG ms) { return std::to_wstring(ms / 60000) + L" мин"; };
    if (const Shown* oldest = Oldest(); oldest && now - oldest->since >= timing_.mendAfterMs)
        return L"1с перезапускается: окно " + Quoted(oldest->facts.caption) + L" показано " +
               minutes(now - oldest->since) + setting;
    if (silentSince_ && now - silentSince_ >= timing_.mendAfterMs)
        return L"1с перезапускается: не отвечает " + minutes(now - silentSince_) + setting;
    return {};
}

void ClientHealth::ReportMend(const std::wstring& reason) {
    WriteLog(Reported(kEventRelaunchedBlocked, true, reason));
}

std::wstring ClientHealth::Reported(DWORD eventId, bool warning, std::wstring line) {
    plat::EventLog& events = outlets_.events ? *outlets_.events : plat::SystemEventLog();
    events.Report(LogEventSource(), warning ? plat::EventType::Warning : plat::EventType::Information,
                  eventId, line);
    return line;
}

void ClientHealth::Publish() {
    const Shown* oldest = Oldest();
    status_.window = oldest ? (oldest->facts.caption.empty() ? oldest->facts.className
                                                             : oldest->facts.caption)
                            : std::wstring();
    status_.notAnswering = hungReported_;
    if (outlets_.publish) outlets_.publish(status_);
}
