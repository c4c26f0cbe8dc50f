#pragma once
// Whether anyone can answer a window in this process, and where a message
// goes when no one can. A deployment script running as SYSTEM, a software
// installation by Group Policy or a scheduled task runs on a window station
// no one sees: a box there waits forever and the installation hangs.

#include <windows.h>

#include <string>

#include "platform/ConsoleOutput.h"

namespace plat {

// What decides it: the process's window station, whether the thread has a
// desktop, and the session (session 0 has had no interactive user since
// Windows Vista, even on its own "WinSta0").
struct StationInfo {
    std::wstring Station;
    bool HasDesktop = false;
    DWORD Session = 0;
};
StationInfo CurrentStation();

// True only on the interactive window station "WinSta0" with a desktop,
// outside session 0.
bool SomeoneCanAnswer(const StationInfo& station);

enum class NoticeKind { Information, Error };

// Where a notice can go; tests replace it.
class NoticeOutlets {
public:
    virtual ~NoticeOutlets() = default;
    virtual bool Interactive() = 0;
    virtual void Box(const std::wstring& text, NoticeKind kind) = 0;
    // Both do nothing when there is nowhere to write.
    virtual void WriteStandardError(const std::wstring& text) = 0;
    virtual void WriteEvent(const std::wstring& text, NoticeKind kind) = 0;
};
// Interactive where someone can answer and standard error does not go into a
// pipe or a file (whose reader gets the words instead of a box).
// Boxes captioned with the executable's name, the process's standard error
// (WriteLine: Unicode into a console, its code page into a file or pipe) and the application
// event log under the executable's file name ("Service.exe").
NoticeOutlets& SystemNoticeOutlets();

// A box where someone can answer it; otherwise the text on standard error
// and in the event log.
void Notify(NoticeOutlets& outlets, const std::wstring& text, NoticeKind kind);

}  // namespace plat
