#pragma once
// The service's day logs as the tests read them: the messages of the lines,
// without their time stamps ("hh:nn:ss.zzz : ").

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "service/LogUnit.h"
#include "support/TestSupport.h"

namespace testing_support {

// The messages of a log text, line by line.
inline std::vector<std::wstring> LogMessages(const std::wstring& text) {
    constexpr size_t kStampLength = 15;
    std::vector<std::wstring> messages;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring line = text.substr(start, end - start);
        messages.push_back(line.size() > kStampLength ? line.substr(kStampLength) : line);
        start = end + 2;
    }
    return messages;
}

// The day files of a log folder (with its final backslash), oldest first.
inline std::vector<std::wstring> LogFilesIn(const std::wstring& folder) {
    SYSTEMTIME today;
    ::GetLocalTime(&today);
    const std::wstring name = LogWriter::FileNameFor(today);  // "yyyy.mm.dd<suffix>"
    const std::wstring pattern = folder + L"????.??.??" + name.substr(name.find(L'_'));
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW(pattern.c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do files.push_back(folder + data.cFileName);
        while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every message of a log folder's day files, in order; the service's own
// folder (under the temporary folder) by default.
inline std::vector<std::wstring> LogMessagesIn(const std::wstring& folder = LogWriter::LogFolder()) {
    std::vector<std::wstring> messages;
    for (const std::wstring& file : LogFilesIn(folder)) {
        const std::vector<std::wstring> day = LogMessages(ReadUtf16(file));
        messages.insert(messages.end(), day.begin(), day.end());
    }
    return messages;
}

// The client's handle number, a line of digits alone, as "#": it differs
// from run to run.
inline std::vector<std::wstring> WithHandleMasked(std::vector<std::wstring> lines) {
    for (std::wstring& line : lines)
        if (!line.empty() && line.find_first_not_of(L"0123456789") == std::wstring::npos) line = L"#";
    return lines;
}

}  // namespace testing_support
