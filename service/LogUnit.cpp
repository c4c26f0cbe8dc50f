#include "service/LogUnit.h"

#include <cstdio>

#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/PlainFile.h"
#include "platform/ServiceApp.h"
#include "platform/UniqueHandle.h"
#include "shared/ServiceIdentity.h"

namespace {

constexpr DWORD kRetryDelayMs = 100;
// Kept lines beyond this many characters are counted, not kept: a log that
// stays locked for hours must not eat the service's memory, and one event
// log entry holds at most 31839 characters.
constexpr size_t kMaxPendingChars = 30000;

wchar_t TimeSeparator() {
    wchar_t buffer[8] = {};
    if (::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, buffer, 8) > 0 && buffer[0])
        return buffer[0];
    return L':';
}

bool Held(DWORD code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }

bool WriteText(HANDLE file, const std::wstring& text) {
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(file, zero, nullptr, FILE_END)) return false;
    DWORD written = 0;
    const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    return ::WriteFile(file, text.data(), bytes, &written, nullptr) && written == bytes;
}

}  // namespace

LogWriter::LogWriter(plat::CriticalSection& lock, LogEnvironment env)
    : lock_(lock), env_(std::move(env)) {}

std::wstring LogWriter::LogFolder() {
    std::wstring temp(1024, L'\0');
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    temp.resize(length < temp.size() ? length : 0);
    return temp + ThisInstance().LogFolderName();
}

std::wstring LogWriter::FileNameFor(const SYSTEMTIME& day) {
    wchar_t date[16];
    std::swprintf(date, 16, L"%04u.%02u.%02u", day.wYear, day.wMonth, day.wDay);
    return std::wstring(date) + L"_1CVantrelService_Log.txt";
}

std::wstring LogWriter::FormatLine(const SYSTEMTIME& t, const std::wstring& message) {
    const wchar_t sep = TimeSeparator();
    wchar_t time[32];
    std::swprintf(time, 32, L"%02u%lc%02u%lc%02u.%03u", t.wHour, sep, t.wMinute, sep, t.wSecond,
                  t.wMilliseconds);
    return std::wstring(time) + L" : " + message + L"\r\n";
}

size_t LogWriter::PendingLines() const {
    plat::LockGuard guard(lock_);
    return pending_.size();
}

plat::EventLog& LogWriter::Events() const { return env_.events ? *env_.events : plat::SystemEventLog(); }

std::wstring LogWriter::DayFile() {
    const std::wstring folder = LogFolder();
    if (!plat::DirectoryExists(folder)) {
        // A named instance's folder lies inside the default one's.
        const std::wstring parent = plat::FolderOf(folder.substr(0, folder.size() - 1));
        if (!plat::DirectoryExists(parent)) ::CreateDirectoryW(parent.c_str(), nullptr);
        ::CreateDirectoryW(folder.c_str(), nullptr);
    }
    return folder + FileNameFor(env_.now());
}

plat::UniqueFile LogWriter::OpenDayFile(const std::wstring& path, std::wstring& marks, DWORD waitMs) {
    // LocalSystem writes here, in a folder every user can write to: a folder
    // or file that is a link could lead anywhere.
    const std::wstring folder = plat::FolderOf(path);
    // A named instance's folder lies in the default one's: both are checked.
    std::vector<std::wstring> folders{folder};
    if (!ThisInstance().IsDefault())
        folders.push_back(plat::FolderOf(folder.substr(0, folder.size() - 1)));
    for (const std::wstring& f : folders)
        if (plat::DirectoryExists(f) && !plat::IsPlainFolder(f))
            throw plat::Error::CannotCreateFile(path, plat::kRefusedLink);
    for (DWORD failed = 0;;) {
        plat::OpenFailure failure = plat::OpenFailure::None;
        // No sharing: the open fails while anyone else holds the file.
        plat::UniqueFile file = plat::OpenOwnFile(path, GENERIC_WRITE, 0, failure);
        if (file) return file;
        const DWORD code = ::GetLastError();
        if (failure != plat::OpenFailure::Open) throw plat::Error::CannotCreateFile(path, code);
        marks += L" *" + std::to_wstring(code) + L"* ";
        // Only a file held by another process is worth waiting for.
        if (!Held(code)) {
            ReportUnwritable(plat::Error::CannotCreateFile(path, code).Message());
            return {};
        }
        if (++failed * kRetryDelayMs >= waitMs) return {};
        env_.sleep(kRetryDelayMs);
    }
}

bool LogWriter::WriteKeptAnd(HANDLE file, const std::wstring& line) {
    std::wstring text;
    for (const std::wstring& kept : pending_) text += kept;
    if (dropped_)
        text += FormatLine(env_.now(), L"Строк журнала не сохранено (журнал был недоступен): " +
                                           std::to_wstring(dropped_));
    text += line;
    if (!WriteText(file, text)) return false;
    pending_.clear();
    pendingChars_ = 0;
    dropped_ = 0;
    return true;
}

void LogWriter::Keep(std::wstring line) {
    if (pendingChars_ + line.size() > kMaxPendingChars) {
        ++dropped_;
        return;
    }
    pendingChars_ += line.size();
    pending_.push_back(std::move(line));
}

void LogWriter::ReportUnwritable(const std::wstring& reason) {
    if (reported_) return;
    reported_ = true;
    Events().Error(LogEventSource(),
                   L"Журнал службы не удаётся записать: " + reason +
                       L"\r\nСтроки журнала хранятся, пока он не станет доступен; что не удастся "
                       L"записать, попадёт в журнал событий при завершении службы.");
}

void LogWriter::Write(std::wstring message) {
    plat::LockGuard guard(lock_);
    const std::wstring path = DayFile();
    plat::UniqueFile file;
    try {
        // Once a line has been given up, the next ones do not wait again.
        file = OpenDayFile(path, message, pending_.empty() ? env_.retryLimitMs : 0);
    } catch (const plat::Error& e) {
        Keep(FormatLine(env_.now(), message));
        ReportUnwritable(e.Message());
        throw;
    }
    // The time is taken now, after any waiting.
    std::wstring line = FormatLine(env_.now(), message);
    if (!file || !WriteKeptAnd(file.get(), line)) Keep(std::move(line));
}

void LogWriter::Flush() {
    plat::LockGuard guard(lock_);
    if (pending_.empty() && !dropped_) return;
    const std::wstring path = DayFile();
    try {
        std::wstring marks;  // the kept lines carry theirs already
        plat::UniqueFile file = OpenDayFile(path, marks, env_.retryLimitMs);
        if (file && WriteKeptAnd(file.get(), L"")) return;
    } catch (const plat::Error&) {
        // Refused or not creatable: the event log takes the lines.
    }
    std::wstring text = L"Строки журнала службы, которые не удалось записать в " + path + L":\r\n";
    for (const std::wstring& kept : pending_) text += kept;
    if (dropped_)
        text += L"Ещё строк не сохранено (журнал был недоступен): " + std::to_wstring(dropped_);
    Events().Error(LogEventSource(), text);
    pending_.clear();
    pendingChars_ = 0;
    dropped_ = 0;
}

plat::CriticalSection& LogLock() {
    static plat::CriticalSection lock;
    return lock;
}

namespace {

LogWriter& ProcessLog() {
    static LogWriter writer(LogLock());
    return writer;
}

}  // namespace

std::wstring LogEventSource() { return ThisInstance().EventSource(); }

void WriteLog(const std::wstring& message) { ProcessLog().Write(message); }

void FlushLog() { ProcessLog().Flush(); }
