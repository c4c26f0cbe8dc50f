#pragma once
// What the service framework tells the system, recorded for tests: boxes,
// event log entries and status reports, from whichever thread they come.

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/ServiceApp.h"

namespace testing_support {

struct RecordingBoxes : plat::MessageBoxes {
    std::vector<std::wstring> info, errors;
    void Information(const std::wstring& text) override { info.push_back(text); }
    void Error(const std::wstring& text) override { errors.push_back(text); }
};

struct RecordingEventLog : plat::EventLog {
    std::mutex lock;
    std::vector<std::wstring> entries;  // "source|text"
    void Error(const std::wstring& source, const std::wstring& text) override {
        std::lock_guard<std::mutex> g(lock);
        entries.push_back(source + L"|" + text);
    }
    std::vector<std::wstring> reports;  // "source|type|id|text", type E, W or I
    void Report(const std::wstring& source, plat::EventType type, DWORD eventId,
                const std::wstring& text) override {
        std::lock_guard<std::mutex> g(lock);
        // Any type other than Error and Warning is written as I.
        const wchar_t* kind = type == plat::EventType::Error     ? L"E"
                              : type == plat::EventType::Warning ? L"W"
                                                                 : L"I";
        reports.push_back(source + L"|" + kind + L"|" + std::to_wstring(eventId) + L"|" + text);
    }
    // Returns a copy, which later reports can't change; the mutex isn't recursive, so don't call
    // this while holding `lock`.
    std::vector<std::wstring> Reports() {
        std::lock_guard<std::mutex> g(lock);
        return reports;
    }
};

struct RecordingStatus : plat::StatusSink {
    std::mutex lock;
    std::vector<SERVICE_STATUS> reports;
    void SetStatus(const SERVICE_STATUS& s) override {
        std::lock_guard<std::mutex> g(lock);
        reports.push_back(s);
    }
    std::vector<DWORD> States() {
        std::lock_guard<std::mutex> g(lock);
        std::vector<DWORD> states;
        for (auto& r : reports) states.push_back(r.dwCurrentState);
        return states;
    }
    // 0 means nothing reported yet; it matches no real state, as SERVICE_STOPPED is 1.
    DWORD State() {
        std::lock_guard<std::mutex> g(lock);
        return reports.empty() ? 0 : reports.back().dwCurrentState;
    }
    // Whether the last state reported becomes `state` within `ms`.
    bool WaitFor(DWORD state, DWORD ms = 20000) {
        // Counts sleeps, not clock time: 50 ms checks at 0, 20 and 40, and 0 ms returns false
        // unchecked. A state that comes and goes between two checks is missed, though States()
        // still lists it.
        for (DWORD waited = 0; waited < ms; waited += 20) {
            if (State() == state) return true;
            ::Sleep(20);
        }
        return false;
    }
};

}  // namespace testing_support
