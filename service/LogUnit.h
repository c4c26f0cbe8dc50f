#pragma once
// The service's daily log: "<temp>\!1C Log Files\yyyy.mm.dd_1CVantrelService_Log.txt",
// UTF-16LE without a byte-order mark, one "hh:nn:ss.zzz : message" line per call.
//
// No line is lost: a line that cannot be written (the file held open by
// another process, or the log not writable at all) is kept, with its own time
// and marks, and written ahead of the next line that gets through. Once a
// line has been given up, the following ones try once and join the kept ones,
// so a held log delays the service by one wait, not one per line. At the end
// of the process what is still kept goes to the Application event log.
// Writing never raises: the log never decides what the service does.
//
// The folder and the day's file are the service's own: a folder it makes is
// owned by Administrators (or the service's account) with a protected DACL
// (AdminOwned.h); one that someone else owns or may use is taken back, with
// the privileges that needs when its DACL shuts the service out, or else not
// used. A link in
// place of either is never followed. Those checks are made when the day's
// file is first opened; later lines open that very file again from a handle
// kept to it, and only make sure it still has its one name.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/AdminOwned.h"
#include "platform/Lock.h"
#include "platform/Privileges.h"
#include "platform/UniqueHandle.h"

namespace plat {
class EventLog;
}

// Where the writer reads the clock and the temporary folder; tests replace it.
struct LogEnvironment {
    std::function<SYSTEMTIME()> now = [] {
        SYSTEMTIME t;
        ::GetLocalTime(&t);
        return t;
    };
    std::function<void(DWORD)> sleep = [](DWORD ms) { ::Sleep(ms); };
    // How long one line may wait for a file that another process holds open.
    // Past it the line is kept and written ahead of the next one that gets through.
    DWORD retryLimitMs = 3000;
    // Where kept lines go at the end, and the one report of a log that cannot
    // be written; null: the Application event log.
    plat::EventLog* events = nullptr;
    // The service's account other than LocalSystem (its SID), for whom the
    // folder and files are made besides SYSTEM and Administrators; empty
    // under LocalSystem.
    std::wstring accountSid = plat::ProcessAccountSid();
    // Whether a folder or file is only ours (administrators' and the
    // account's), and taking one back (ERROR_SUCCESS or the code). Under
    // Wine, which keeps no descriptors, tests record what is asked here.
    std::function<bool(HANDLE, const std::wstring& accountSid)> onlyAdminsControl =
        [](HANDLE h, const std::wstring& sid) { return plat::OnlyAdminsControl(h, sid); };
    std::function<DWORD(HANDLE, bool folder, const std::wstring& accountSid)> takeBack =
        [](HANDLE h, bool folder, const std::wstring& sid) {
            return plat::TakeBackForAdmins(h, folder, sid);
        };
    // The privileges a folder that shuts the service out is taken back with.
    std::function<plat::PrivilegeScope(const std::vector<std::wstring>&)> enablePrivileges =
        plat::EnablePrivileges;
    // [Log] KeepDays: at the first line of the process and of each day, the
    // day's files older than this are deleted (LogRetention.h); 0 keeps them.
    // Empty: read from Service.ini each time.
    std::function<DWORD()> keepDays;
};

// The event source of the log's entries: the instance's service name.
std::wstring LogEventSource();

class LogWriter {
public:
    LogWriter(plat::CriticalSection& lock, LogEnvironment env = {});

    // Appends one line. A line that cannot be written (the file cannot be
    // created, the folder or the file is a link or someone else's that cannot
    // be taken back) is kept, and the first such failure is reported once to
    // the event log ("Cannot create file ..."). Never raises for the log's sake.
    void Write(std::wstring message);

    // The end of the process: one last attempt, bounded by one wait, to write
    // the kept lines; what still cannot be written goes to the event log as
    // one entry, the lines in order.
    void Flush();

    // Lines kept and not yet written.
    size_t PendingLines() const;

    // A new file of the log's own beside the day's files (a window's
    // picture), under the same checks: the folder the log's, the file not a
    // link and administrators' only, created or cut to empty. Raises when it
    // cannot be.
    plat::UniqueFile CreateBesideLog(const std::wstring& name);

    // temp folder + "!1C Log Files\", a named instance's in a folder of its own below.
    static std::wstring LogFolder();
    static std::wstring FileNameFor(const SYSTEMTIME& day);
    static std::wstring FormatLine(const SYSTEMTIME& time, const std::wstring& message);
    // "yyyy.mm.dd_hh.nn.ss.zzz_1CVantrelService_Window.png", with "-N" after
    // the time for the Nth picture of one millisecond (N > 1).
    static std::wstring PictureNameFor(const SYSTEMTIME& time, unsigned n = 1);

private:
    std::wstring DayFile();
    // Waits up to waitMs while another process holds the file; every failed
    // open adds its mark. Raises when the file cannot be created, is a link,
    // or it or its folder is someone else's and cannot be taken back.
    plat::UniqueFile OpenDayFile(const std::wstring& path, std::wstring& marks, DWORD waitMs);
    // The day's file checked before, opened again; empty when the name now
    // leads elsewhere (or nowhere), or the file is held (GetLastError tells).
    plat::UniqueFile OpenCheckedFile(const std::wstring& path);
    void MakeFolderOurs(const std::wstring& folder, const std::wstring& path);
    void MakeFileOurs(HANDLE file, const std::wstring& path);
    bool WriteKeptAnd(HANDLE file, const std::wstring& line);
    void Keep(std::wstring line);
    void ReportUnwritable(const std::wstring& reason);
    void DeleteOldFiles(const std::wstring& dayFile);
    plat::EventLog& Events() const;

    plat::CriticalSection& lock_;
    LogEnvironment env_;
    std::vector<std::wstring> pending_;
    size_t pendingChars_ = 0;
    size_t dropped_ = 0;
    bool reported_ = false;
    // The day's file once checked: its path, and a handle to it without data
    // access (it keeps no one from opening, renaming or deleting the file).
    std::wstring checkedPath_;
    plat::UniqueFile checkedFile_;
    std::wstring retainedFor_;  // the day file at which old files were last looked for
};

// The process-wide lock of the log. It lives as long as the process, so a
// writer never meets a lock that has already been deleted.
plat::CriticalSection& LogLock();

// The one way the service program reports. Never raises.
void WriteLog(const std::wstring& message) noexcept;

// The process's log at its end (LogWriter::Flush of WriteLog's writer).
void FlushLog();

// Writes a window's picture beside the process's log, named for the time
// now; its file name, or empty with `why` set. Never raises.
std::wstring SavePictureBesideLog(const std::string& png, std::wstring& why) noexcept;
