#include "service/LogUnit.h"

#include <cstdio>

#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/PlainFile.h"
#include "platform/ServiceApp.h"
#include "platform/UniqueHandle.h"
#include "service/LogRetention.h"
#include "shared/ServiceOptions.h"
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

// Becoming the owner of what shuts us out, and naming Administrators its owner.
const std::vector<std::wstring> kTakeBackPrivileges = {SE_TAKE_OWNERSHIP_NAME, SE_RESTORE_NAME};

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

std::wstring LogWriter::LogFolder() { return plat::TempFolder() + ThisInstance().LogFolderName(); }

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

std::wstring LogWriter::PictureNameFor(const SYSTEMTIME& t, unsigned n) {
    wchar_t name[64];
    std::swprintf(name, 64, L"%04u.%02u.%02u_%02u.%02u.%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
    return name + (n > 1 ? L"-" + std::to_wstring(n) : std::wstring()) + L"_1CVantrelService_Window.png";
}

plat::UniqueFile LogWriter::CreateBesideLog(const std::wstring& name) {
    plat::LockGuard guard(lock_);
    const std::wstring folder = LogFolder();
    const std::wstring path = folder + name;
    if (!ThisInstance().IsDefault())
        MakeFolderOurs(plat::FolderOf(folder.substr(0, folder.size() - 1)), path);
    MakeFolderOurs(folder, path);
    plat::OpenFailure failure = plat::OpenFailure::None;
    plat::UniqueFile file = plat::OpenOwnFile(
        path, GENERIC_WRITE | READ_CONTROL | WRITE_DAC | WRITE_OWNER, 0, failure);
    if (!file) throw plat::Error::CannotCreateFile(path, ::GetLastError());
    if (!env_.onlyAdminsControl(file.get(), env_.accountSid))
        if (const DWORD code = env_.takeBack(file.get(), false, env_.accountSid))
            throw plat::Error::CannotCreateFile(path, code);
    plat::Win32Check(::SetEndOfFile(file.get()), L"SetEndOfFile");
    return file;
}

size_t LogWriter::PendingLines() const {
    plat::LockGuard guard(lock_);
    return pending_.size();
}

plat::EventLog& LogWriter::Events() const { return env_.events ? *env_.events : plat::SystemEventLog(); }

std::wstring LogWriter::DayFile() { return LogFolder() + FileNameFor(env_.now()); }

plat::UniqueFile LogWriter::OpenCheckedFile(const std::wstring& path) {
    if (!checkedFile_ || path != checkedPath_) return {};
    // Opened again from the handle kept at the check, not by its name: it is
    // the very file checked, whatever the name leads to now. (Wine opens the
    // handle's file again by the name it had; there a link planted after the
    // check would be followed, as Wine also lets anyone write into the
    // folder that Windows keeps to administrators.)
    plat::UniqueFile file(::ReOpenFile(checkedFile_.get(), GENERIC_WRITE, 0, 0));
    if (!file) {
        if (Held(::GetLastError())) return file;  // the wait of OpenDayFile follows
        checkedFile_.reset();
        return file;
    }
    // Still its one name: not deleted (and perhaps replaced) meanwhile, and
    // not given a second name that leads elsewhere.
    FILE_STANDARD_INFO info{};
    if (::GetFileInformationByHandleEx(file.get(), FileStandardInfo, &info, sizeof info) &&
        info.NumberOfLinks == 1 && !info.DeletePending && !info.Directory)
        return file;
    checkedFile_.reset();
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return {};
}

void LogWriter::MakeFolderOurs(const std::wstring& folder, const std::wstring& path) {
    const plat::UniqueSecurityDescriptor descriptor = plat::AdminOwnedDescriptor(true, env_.accountSid);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    const bool made = ::CreateDirectoryW(folder.c_str(), descriptor ? &attributes : nullptr) != FALSE;
    if (!made && ::GetLastError() != ERROR_ALREADY_EXISTS)
        throw plat::Error::CannotCreateFile(path, ::GetLastError());
    std::wstring bare = folder;
    while (bare.size() > 1 && bare.back() == L'\\') bare.pop_back();
    const auto open = [&] {
        return plat::UniqueFile(
            ::CreateFileW(bare.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    };
    plat::UniqueFile handle = open();
    // A folder planted with a DACL that shuts us out: its owner's rights and
    // the DACL are ours to take only with the privileges for it enabled.
    plat::PrivilegeScope privileges;
    if (!handle && ::GetLastError() == ERROR_ACCESS_DENIED) {
        privileges = env_.enablePrivileges(kTakeBackPrivileges);
        handle = open();
    }
    if (!handle) throw plat::Error::CannotCreateFile(path, ::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info))
        throw plat::Error::CannotCreateFile(path, ::GetLastError());
    // A file where the folder should be: someone took the name first.
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        throw plat::Error::CannotCreateFile(path, ERROR_DIRECTORY);
    // LocalSystem writes here: a folder that is a link could lead anywhere.
    if (!plat::IsEntryItself(handle.get(), folder))
        throw plat::Error::CannotCreateFile(path, plat::kRefusedLink);
    // A folder made by someone else before us is theirs until taken back.
    if (made || env_.onlyAdminsControl(handle.get(), env_.accountSid)) return;
    if (!privileges) privileges = env_.enablePrivileges(kTakeBackPrivileges);
    if (const DWORD code = env_.takeBack(handle.get(), true, env_.accountSid))
        throw plat::Error::CannotCreateFile(path, code);
}

void LogWriter::MakeFileOurs(HANDLE file, const std::wstring& path) {
    if (!env_.onlyAdminsControl(file, env_.accountSid))
        if (const DWORD code = env_.takeBack(file, false, env_.accountSid))
            throw plat::Error::CannotCreateFile(path, code);
    // Kept with no data access, so it holds the file for no one; a file
    // renamed while the service runs keeps getting the day's lines.
    checkedFile_.reset(::ReOpenFile(file, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0));
    checkedPath_ = path;
}

plat::UniqueFile LogWriter::OpenDayFile(const std::wstring& path, std::wstring& marks, DWORD waitMs) {
    if (plat::UniqueFile file = OpenCheckedFile(path)) return file;
    const std::wstring folder = plat::FolderOf(path);
    // A named instance's folder lies in the default one's, made and checked first.
    if (!ThisInstance().IsDefault())
        MakeFolderOurs(plat::FolderOf(folder.substr(0, folder.size() - 1)), path);
    MakeFolderOurs(folder, path);
    for (DWORD failed = 0;;) {
        plat::OpenFailure failure = plat::OpenFailure::None;
        // No sharing: the open fails while anyone else holds the file.
        plat::UniqueFile file = plat::OpenOwnFile(
            path, GENERIC_WRITE | READ_CONTROL | WRITE_DAC | WRITE_OWNER, 0, failure);
        if (file) {
            MakeFileOurs(file.get(), path);
            return file;
        }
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
        ReportUnwritable(e.Message());  // the line is kept below
    }
    // The time is taken now, after any waiting.
    std::wstring line = FormatLine(env_.now(), message);
    const bool written = file && WriteKeptAnd(file.get(), line);
    if (!written) Keep(std::move(line));
    file.reset();
    // Only in a folder that has just passed as the log's own.
    if (written) DeleteOldFiles(path);
}

void LogWriter::DeleteOldFiles(const std::wstring& dayFile) {
    // Once at the service's start and once a day, after that day's first line.
    if (dayFile == retainedFor_) return;
    retainedFor_ = dayFile;
    const DWORD keepDays = env_.keepDays ? env_.keepDays() : LoadServiceOptions().LogKeepDays;
    if (!keepDays) return;
    const size_t deleted = DeleteOldLogFiles(LogFolder(), env_.now(), keepDays);
    if (deleted) Write(RetentionLogLine(deleted, keepDays));  // the lock is ours already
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

void WriteLog(const std::wstring& message) noexcept {
    try {
        ProcessLog().Write(message);
    } catch (...) {
        // Out of memory for the line itself: nothing is left to keep it in,
        // and the service goes on all the same.
    }
}

void FlushLog() { ProcessLog().Flush(); }

std::wstring SavePictureBesideLog(const std::string& png, std::wstring& why) noexcept {
    try {
        SYSTEMTIME now;
        ::GetLocalTime(&now);
        // A name already there is a picture of this very millisecond: the next number.
        for (unsigned n = 1;; ++n) {
            const std::wstring name = LogWriter::PictureNameFor(now, n);
            if (::GetFileAttributesW((LogWriter::LogFolder() + name).c_str()) != INVALID_FILE_ATTRIBUTES)
                continue;
            plat::UniqueFile file = ProcessLog().CreateBesideLog(name);
            DWORD written = 0;
            plat::Win32Check(
                ::WriteFile(file.get(), png.data(), static_cast<DWORD>(png.size()), &written, nullptr),
                L"WriteFile");
            return name;
        }
    } catch (const std::exception& e) {
        why = plat::ErrorText(e);
    } catch (...) {
        why = L"нет памяти";
    }
    return {};
}
