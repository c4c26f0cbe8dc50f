#include "service/LogRetention.h"

#include <vector>

#include "platform/PlainFile.h"
#include "platform/UniqueHandle.h"
#include "service/LogUnit.h"
#include "shared/ServiceIdentity.h"

namespace {

constexpr ULONGLONG kTicksPerDay = 24ULL * 60 * 60 * 10000000;

// Days since 1601 of a date; false for a date that is none.
bool DayNumber(const SYSTEMTIME& date, ULONGLONG& day) {
    SYSTEMTIME midnight{};
    midnight.wYear = date.wYear;
    midnight.wMonth = date.wMonth;
    midnight.wDay = date.wDay;
    FILETIME time{};
    if (!::SystemTimeToFileTime(&midnight, &time)) return false;
    day = ((ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime) / kTicksPerDay;
    return true;
}

// The day a name of the log's own pattern stands for; false for any other name.
bool DayOfName(const std::wstring& name, ULONGLONG& day) {
    // "yyyy.mm.dd" and the fixed tail: parsed, then built again, and the two
    // must be the same name.
    if (name.size() < 10) return false;
    constexpr size_t kDigits[] = {0, 1, 2, 3, 5, 6, 8, 9};
    for (const size_t i : kDigits)
        if (name[i] < L'0' || name[i] > L'9') return false;
    SYSTEMTIME date{};
    date.wYear = static_cast<WORD>(std::stoi(name.substr(0, 4)));
    date.wMonth = static_cast<WORD>(std::stoi(name.substr(5, 2)));
    date.wDay = static_cast<WORD>(std::stoi(name.substr(8, 2)));
    return name == LogWriter::FileNameFor(date) && DayNumber(date, day);
}

// The same for a window's picture: "yyyy.mm.dd_hh.nn.ss.zzz[-N]_1CVantrelService_Window.png".
bool DayOfPictureName(const std::wstring& name, ULONGLONG& day) {
    if (name.size() < 23) return false;
    for (const size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22})
        if (name[i] < L'0' || name[i] > L'9') return false;
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(std::stoi(name.substr(0, 4)));
    time.wMonth = static_cast<WORD>(std::stoi(name.substr(5, 2)));
    time.wDay = static_cast<WORD>(std::stoi(name.substr(8, 2)));
    time.wHour = static_cast<WORD>(std::stoi(name.substr(11, 2)));
    time.wMinute = static_cast<WORD>(std::stoi(name.substr(14, 2)));
    time.wSecond = static_cast<WORD>(std::stoi(name.substr(17, 2)));
    time.wMilliseconds = static_cast<WORD>(std::stoi(name.substr(20, 3)));
    unsigned n = 1;
    if (name.size() > 24 && name[23] == L'-') {
        const size_t tail = name.find(L'_', 24);
        if (tail == std::wstring::npos || tail == 24 || tail > 30) return false;
        for (size_t i = 24; i < tail; ++i)
            if (name[i] < L'0' || name[i] > L'9') return false;
        n = static_cast<unsigned>(std::stoul(name.substr(24, tail - 24)));
    }
    FILETIME valid{};  // a time of day that is one (no 25th hour)
    return name == LogWriter::PictureNameFor(time, n) && ::SystemTimeToFileTime(&time, &valid) &&
           DayNumber(time, day);
}

bool DeleteIfPlain(const std::wstring& path) {
    // Not followed if it is a link; deleted by the handle, so what is
    // deleted is what was checked.
    plat::UniqueFile file(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !plat::IsEntryItself(file.get(), path))
        return false;
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose) != 0;
}

}  // namespace

size_t DeleteOldLogFiles(const std::wstring& folder, const SYSTEMTIME& today, DWORD keepDays) {
    ULONGLONG todayNumber = 0;
    if (!keepDays || !DayNumber(today, todayNumber) || !plat::IsPlainFolder(folder)) return 0;
    // The day's files and the windows' pictures, each by its own name pattern.
    static constexpr struct {
        const wchar_t* pattern;
        bool (*dayOf)(const std::wstring&, ULONGLONG&);
    } kKinds[] = {{L"*_1CVantrelService_Log.txt", DayOfName},
                  {L"*_1CVantrelService_Window.png", DayOfPictureName}};
    std::vector<std::wstring> old;
    for (const auto& kind : kKinds) {
        WIN32_FIND_DATAW found{};
        const std::wstring pattern = folder + kind.pattern;
        const plat::UniqueFind search(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                                         FindExSearchNameMatch, nullptr, 0));
        if (!search) continue;
        do {
            ULONGLONG day = 0;
            if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
                continue;
            if (kind.dayOf(found.cFileName, day) && day + keepDays < todayNumber)
                old.push_back(folder + found.cFileName);
        } while (::FindNextFileW(search.get(), &found));
    }
    size_t deleted = 0;
    for (const std::wstring& path : old)
        if (DeleteIfPlain(path)) ++deleted;
    return deleted;
}

std::wstring RetentionLogLine(size_t deleted, DWORD keepDays) {
    return L"Удалено старых файлов журнала: " + std::to_wstring(deleted) + L" (старше " +
           std::to_wstring(keepDays) + L" дн.: KeepDays в разделе [Log] файла " +
           ThisInstance().SettingsFileName() + L")";
}
