#include "platform/Unattended.h"

#include <vector>

#include "platform/Paths.h"
#include "platform/ServiceApp.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"

namespace plat {

namespace {

std::wstring ObjectName(HANDLE object) {
    DWORD needed = 0;
    ::GetUserObjectInformationW(object, UOI_NAME, nullptr, 0, &needed);
    if (needed == 0) return {};
    std::vector<wchar_t> name(needed / sizeof(wchar_t) + 1, L'\0');
    if (!::GetUserObjectInformationW(object, UOI_NAME, name.data(),
                                     static_cast<DWORD>(name.size() * sizeof(wchar_t)), &needed))
        return {};
    return name.data();
}

std::wstring Caption() {
    const std::wstring file = ExeFileName();
    const size_t dot = file.find_last_of(L'.');
    return dot == std::wstring::npos ? file : file.substr(0, dot);
}

class SystemOutlets : public NoticeOutlets {
public:
    bool Interactive() override { return SomeoneCanAnswer(CurrentStation()); }

    void Box(const std::wstring& text, NoticeKind kind) override {
        const UINT icon = kind == NoticeKind::Error ? MB_ICONERROR : MB_ICONINFORMATION;
        ::MessageBoxW(nullptr, text.c_str(), Caption().c_str(), MB_OK | MB_SETFOREGROUND | icon);
    }

    void WriteStandardError(const std::wstring& text) override {
        WriteLine(::GetStdHandle(STD_ERROR_HANDLE), text);
    }

    void WriteEvent(const std::wstring& text, NoticeKind kind) override {
        UniqueEventSource log(::RegisterEventSourceW(nullptr, ExeFileName().c_str()));
        if (!log) return;
        const wchar_t* strings[] = {text.c_str()};
        const WORD type = kind == NoticeKind::Error ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE;
        ::ReportEventW(log.get(), type, 0, kEventMessageId, nullptr, 1, 0, strings, nullptr);
    }
};

}  // namespace

StationInfo CurrentStation() {
    StationInfo info;
    if (HWINSTA station = ::GetProcessWindowStation()) info.Station = ObjectName(station);
    info.HasDesktop = ::GetThreadDesktop(::GetCurrentThreadId()) != nullptr;
    // Unknown counts as session 0: better a line nobody reads than a box nobody answers.
    if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &info.Session)) info.Session = 0;
    return info;
}

bool SomeoneCanAnswer(const StationInfo& station) {
    return EqualsNoCase(station.Station, L"WinSta0") && station.HasDesktop && station.Session != 0;
}

NoticeOutlets& SystemNoticeOutlets() {
    static SystemOutlets outlets;
    return outlets;
}

void Notify(NoticeOutlets& outlets, const std::wstring& text, NoticeKind kind) {
    if (outlets.Interactive()) {
        outlets.Box(text, kind);
        return;
    }
    outlets.WriteStandardError(text);
    outlets.WriteEvent(text, kind);
}

void WriteLine(HANDLE to, const std::wstring& text) {
    if (to == nullptr || to == INVALID_HANDLE_VALUE) return;
    const std::wstring line = text + L"\r\n";
    DWORD mode = 0, written = 0;
    if (::GetConsoleMode(to, &mode)) {
        ::WriteConsoleW(to, line.c_str(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    const std::string bytes = ToUtf8(line);
    ::WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace plat
