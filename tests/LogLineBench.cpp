// Prints what one log line costs beside the least a line can cost: a plain
// open, append and close of the same file, with no checks at all.
// A benchmark, not a test: nothing here passes or fails.
//
//   wine log_line_bench.exe [lines]

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/UniqueHandle.h"
#include "service/LogUnit.h"
#include "support/TestSupport.h"

namespace {

double Microseconds(const LARGE_INTEGER& begin, const LARGE_INTEGER& end, int lines) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(end.QuadPart - begin.QuadPart) * 1e6 /
           static_cast<double>(frequency.QuadPart) / lines;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int lines = argc > 1 ? _wtoi(argv[1]) : 2000;
    testing_support::TempDir temp(L"bench");
    testing_support::ScopedEnv tmp(L"TMP", temp.Path());
    testing_support::ScopedEnv tempVar(L"TEMP", temp.Path());
    plat::CriticalSection lock;
    LogWriter log(lock);
    log.Write(L"first");  // creates the folder and the day's file, and checks them

    LARGE_INTEGER begin, end;
    ::QueryPerformanceCounter(&begin);
    for (int i = 0; i < lines; ++i) log.Write(L"Остановка 1c... " + std::to_wstring(i));
    ::QueryPerformanceCounter(&end);
    const double lineUs = Microseconds(begin, end, lines);

    SYSTEMTIME today;
    ::GetLocalTime(&today);
    const std::wstring file = LogWriter::LogFolder() + LogWriter::FileNameFor(today);
    ::QueryPerformanceCounter(&begin);
    for (int i = 0; i < lines; ++i) {
        const std::wstring line = LogWriter::FormatLine(today, L"Остановка 1c... " + std::to_wstring(i));
        plat::UniqueFile handle(::CreateFileW(file.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (!handle || !::WriteFile(handle.get(), line.data(), static_cast<DWORD>(line.size() * 2),
                                    &written, nullptr)) {
            std::printf("the day's file did not take a line: %lu\n", ::GetLastError());
            return 1;
        }
    }
    ::QueryPerformanceCounter(&end);
    const double plainUs = Microseconds(begin, end, lines);

    std::printf("log line, written:                 %8.1f us (%d lines)\n", lineUs, lines);
    std::printf("plain open-append-close, no check: %8.1f us\n", plainUs);
    std::printf("ratio:                             %8.2f\n", plainUs > 0 ? lineUs / plainUs : 0.0);
    return 0;
}
