#include "service/LogSwitch.h"

#include <cstring>
#include <cwchar>

#include "platform/Grown.h"
#include "platform/UniqueHandle.h"
#include "service/CommandLine.h"
#include "service/LogUnit.h"

namespace {

constexpr ULONGLONG kDay100ns = 24ULL * 60 * 60 * 10000000;

SYSTEMTIME DaysBefore(const SYSTEMTIME& day, DWORD back) {
    SYSTEMTIME midday = day;
    midday.wHour = 12;
    midday.wMinute = midday.wSecond = midday.wMilliseconds = 0;
    FILETIME file{};
    ::SystemTimeToFileTime(&midday, &file);
    ULARGE_INTEGER value{};
    value.LowPart = file.dwLowDateTime;
    value.HighPart = file.dwHighDateTime;
    value.QuadPart -= back * kDay100ns;
    file.dwLowDateTime = value.LowPart;
    file.dwHighDateTime = value.HighPart;
    SYSTEMTIME earlier{};
    ::FileTimeToSystemTime(&file, &earlier);
    return earlier;
}

// The day's file as text; false when there is none. Opened to share with
// the service that may be writing it.
bool ReadDayFile(const std::wstring& path, std::wstring& text) {
    const plat::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    std::string bytes;
    char chunk[64 * 1024];
    DWORD got = 0;
    while (::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    text.assign(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    return true;
}

}  // namespace

DWORD LogDaysArgument(const std::vector<std::wstring>& args) {
    if (!HasSwitch(args, L"days")) return 1;
    const std::wstring value = SwitchValue(args, L"days");
    if (value.empty() || value.size() > 3) return 0;
    DWORD days = 0;
    for (const wchar_t c : value) {
        if (c < L'0' || c > L'9') return 0;
        days = days * 10 + static_cast<DWORD>(c - L'0');
    }
    return days >= 1 && days <= kMaxLogDays ? days : 0;
}

std::wstring ReadLogDays(const std::wstring& folder, const SYSTEMTIME& today, DWORD days,
                         size_t& found) {
    std::wstring out;
    found = 0;
    for (DWORD back = days; back-- > 0;) {
        const SYSTEMTIME day = DaysBefore(today, back);
        std::wstring text;
        if (!ReadDayFile(folder + LogWriter::FileNameFor(day), text)) continue;
        ++found;
        wchar_t date[16];
        std::swprintf(date, 16, L"%04u.%02u.%02u ", day.wYear, day.wMonth, day.wDay);
        for (size_t begin = 0; begin < text.size();) {
            size_t end = text.find(L'\n', begin);
            end = end == std::wstring::npos ? text.size() : end + 1;
            std::wstring line = text.substr(begin, end - begin);
            begin = end;
            while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
            out += date + line + L"\r\n";
        }
    }
    return out;
}
