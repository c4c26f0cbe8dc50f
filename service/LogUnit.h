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

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Lock.h"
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
};

// The event source of the log's entries: the instance's service name.
std::wstring LogEventSource();

class LogWriter {
public:
    LogWriter(plat::CriticalSection& lock, LogEnvironment env = {});

    // Appends one line. Raises "Cannot create file ..." when the day's file
    // cannot be created, or when the log folder or the file is a link (we
    // never write through a link someone else planted); the line is kept all
    // the same.
    void Write(std::wstring message);

    // The end of the process: one last attempt, bounded by one wait, to write
    // the kept lines; what still cannot be written goes to the event log as
    // one entry, the lines in order.
    void Flush();

    // Lines kept and not yet written.
    size_t PendingLines() const;

    // temp folder + "!1C Log Files\", a named instance's in a folder of its own below.
    static std::wstring LogFolder();
    static std::wstring FileNameFor(const SYSTEMTIME& day);
    static std::wstring FormatLine(const SYSTEMTIME& time, const std::wstring& message);

private:
    std::wstring DayFile();
    // Waits up to waitMs while another process holds the file; every failed
    // open adds its mark. Raises when the file cannot be created or is a link.
    plat::UniqueFile OpenDayFile(const std::wstring& path, std::wstring& marks, DWORD waitMs);
    bool WriteKeptAnd(HANDLE file, const std::wstring& line);
    void Keep(std::wstring line);
    void ReportUnwritable(const std::wstring& reason);
    plat::EventLog& Events() const;

    plat::CriticalSection& lock_;
    LogEnvironment env_;
    std::vector<std::wstring> pending_;
    size_t pendingChars_ = 0;
    size_t dropped_ = 0;
    bool reported_ = false;
};

// The process-wide lock of the log. It lives as long as the process, so a
// writer never meets a lock that has already been deleted.
plat::CriticalSection& LogLock();

// The one way the service program reports.
void WriteLog(const std::wstring& message);

// The process's log at its end (LogWriter::Flush of WriteLog's writer).
void FlushLog();
