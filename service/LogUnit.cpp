#include "service/LogUnit.h"

#include <cstdio>

#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/UniqueHandle.h"

namespace {

constexpr DWORD kRetryDelayMs = 100;
// Kept lines beyond this are dropped: a log that stays locked for hours must
// not eat the service's memory.
constexpr size_t kMaxPending = 1000;

wchar_t TimeSeparator() {
    wchar_t buffer[8] = {};
    if (::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, buffer, 8) > 0 && buffer[0])
        return buffer[0];
    return L':';
}

[[noreturn]] void ThrowCannotCreate(const std::wstring& path, DWORD code) {
    throw plat::Error::CannotCreateFile(path, code);
}

bool HandleIsReparsePoint(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

LogWriter::LogWriter(plat::CriticalSection& lock, LogEnvironment env)
    : lock_(lock), env_(std::move(env)) {}

std::wstring LogWriter::LogFolder() {
    std::wstring temp(1024, L'\0');
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    temp.resize(length < temp.size() ? length : 0);
    return temp + L"!1C Log Files\\";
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

void LogWriter::Write(std::wstring message) {
    plat::LockGuard guard(lock_);

    const std::wstring folder = LogFolder();
    if (!plat::DirectoryExists(folder)) ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + FileNameFor(env_.now());

    // LocalSystem writes here, in a folder every user can write to: a folder
    // or file that is a junction or link could point anywhere.
    if (plat::IsReparsePoint(folder) || plat::IsReparsePoint(path))
        ThrowCannotCreate(path, ERROR_CANT_ACCESS_FILE);

    if (!plat::FileExists(path)) {
        plat::UniqueFile created(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!created && ::GetLastError() != ERROR_FILE_EXISTS)
            ThrowCannotCreate(path, ::GetLastError());
    }

    plat::UniqueFile file;
    for (DWORD failed = 0;;) {
        // No sharing: the open fails while anyone else holds the file.
        file.reset(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (file) break;
        message += L" *" + std::to_wstring(::GetLastError()) + L"* ";
        if (++failed * kRetryDelayMs >= env_.retryLimitMs) {
            if (pending_.size() < kMaxPending) pending_.push_back(FormatLine(env_.now(), message));
            return;
        }
        env_.sleep(kRetryDelayMs);
    }
    if (HandleIsReparsePoint(file.get())) ThrowCannotCreate(path, ERROR_CANT_ACCESS_FILE);

    std::wstring text;
    for (const std::wstring& line : pending_) text += line;
    text += FormatLine(env_.now(), message);

    LARGE_INTEGER zero{};
    ::SetFilePointerEx(file.get(), zero, nullptr, FILE_END);
    DWORD written = 0;
    const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::WriteFile(file.get(), text.data(), bytes, &written, nullptr) && written == bytes)
        pending_.clear();
}

plat::CriticalSection& LogLock() {
    static plat::CriticalSection lock;
    return lock;
}

void WriteLog(const std::wstring& message) {
    static LogWriter writer(LogLock());
    writer.Write(message);
}
