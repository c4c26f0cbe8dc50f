#pragma once
// The service's daily log: "<temp>\!1C Log Files\yyyy.mm.dd_1CVantrelService_Log.txt",
// UTF-16LE without a byte-order mark, one "hh:nn:ss.zzz : message" line per call.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Lock.h"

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
};

class LogWriter {
public:
    LogWriter(plat::CriticalSection& lock, LogEnvironment env = {});

    // Appends one line. Raises "Cannot create file ..." when the day's file
    // cannot be created (also when the log folder or the file is a reparse
    // point: we never write through a link someone else planted).
    void Write(std::wstring message);

    // Lines given up on after the retry limit and not yet written.
    size_t PendingLines() const;

    static std::wstring LogFolder();  // temp folder + "!1C Log Files\"
    static std::wstring FileNameFor(const SYSTEMTIME& day);
    static std::wstring FormatLine(const SYSTEMTIME& time, const std::wstring& message);

private:
    plat::CriticalSection& lock_;
    LogEnvironment env_;
    std::vector<std::wstring> pending_;
};

// The process-wide lock of the log. It lives as long as the process, so a
// writer never meets a lock that has already been deleted.
plat::CriticalSection& LogLock();

// The one way the service program reports.
void WriteLog(const std::wstring& message);
