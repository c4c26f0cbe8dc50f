#include "platform/Unattended.h"

#include <vector>

#include "platform/EventReport.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"

namespace plat {

namespace {

std::wstring ObjectName(HANDLE object) {
    DWORD needed = 0;
    ::GetUserObjectInformationW(object, UOI_NAME, nullptr, 0, &needed);
    if (needed == 0) return {};
    // `needed` counts bytes: "WinSta0" with its null takes 16, which gives 8 characters and one
    // spare, so the name stays terminated.
    std::vector<wchar_t> name(needed / sizeof(wchar_t) + 1, L'\0');
    if (!::GetUserObjectInformationW(object, UOI_NAME, name.data(),
                                     static_cast<DWORD>(name.size() * sizeof(wchar_t)), &needed))
        return {};
    return name.data();
}

// Standard error into a pipe or a file has a reader: a script, or the
// settings window that ran "Service.exe /install /silent" and says why in its
// own panel. The words go there; a box would hold the reader up until a
// person answers it.
bool StandardErrorIsRead() {
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return false;
    const DWORD type = ::GetFileType(error);
    return type == FILE_TYPE_PIPE || type == FILE_TYPE_DISK;
}

class SystemOutlets : public NoticeOutlets {
public:
    bool Interactive() override { return SomeoneCanAnswer(CurrentStation()) && !StandardErrorIsRead(); }

    void Box(const std::wstring& text, NoticeKind kind) override {
        const UINT icon = kind == NoticeKind::Error ? MB_ICONERROR : MB_ICONINFORMATION;
        ::MessageBoxW(nullptr, text.c_str(), ExeTitle().c_str(), MB_OK | MB_SETFOREGROUND | icon);
    }

    void WriteStandardError(const std::wstring& text) override {
        WriteLine(::GetStdHandle(STD_ERROR_HANDLE), text);
    }

    void WriteEvent(const std::wstring& text, NoticeKind kind) override {
        ReportToEventLog(ExeFileName(), text,
                         kind == NoticeKind::Error ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE);
    }
};

}  // namespace

StationInfo CurrentStation() {
    StationInfo info;
    // A station without a readable name stays empty, which SomeoneCanAnswer takes as nobody there.
    // The handle is the process's own and is not closed.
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
    // Created at the first call and shared by later ones; it holds no state of its own.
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

}  // namespace plat
