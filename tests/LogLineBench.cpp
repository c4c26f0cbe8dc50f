// Prints what one log line costs, with the link checks made on every line.
// A benchmark, not a test: nothing here passes or fails.
//
//   wine log_line_bench.exe [lines]

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/PlainFile.h"
#include "service/LogUnit.h"
#include "support/TestSupport.h"

int wmain(int argc, wchar_t** argv) {
    const int lines = argc > 1 ? _wtoi(argv[1]) : 2000;
    testing_support::TempDir temp(L"bench");
    testing_support::ScopedEnv tmp(L"TMP", temp.Path());
    testing_support::ScopedEnv tempVar(L"TEMP", temp.Path());
    plat::CriticalSection lock;
    LogWriter log(lock);
    log.Write(L"first");  // creates the folder and the day's file

    LARGE_INTEGER frequency, begin, end;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&begin);
    for (int i = 0; i < lines; ++i) log.Write(L"Остановка 1c... " + std::to_wstring(i));
    ::QueryPerformanceCounter(&end);
    const double lineUs = (end.QuadPart - begin.QuadPart) * 1e6 / frequency.QuadPart / lines;

    SYSTEMTIME today;
    ::GetLocalTime(&today);
    const std::wstring file = LogWriter::LogFolder() + LogWriter::FileNameFor(today);
    ::QueryPerformanceCounter(&begin);
    for (int i = 0; i < lines; ++i) {
        plat::OpenFailure failure;
        plat::UniqueFile handle = plat::OpenOwnFile(file, GENERIC_WRITE, 0, failure);
        if (!handle) {
            std::printf("the day's file did not open: %lu\n", ::GetLastError());
            return 1;
        }
    }
    ::QueryPerformanceCounter(&end);
    const double openUs = (end.QuadPart - begin.QuadPart) * 1e6 / frequency.QuadPart / lines;

    ::QueryPerformanceCounter(&begin);
    for (int i = 0; i < lines; ++i) {
        plat::UniqueFile handle(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    ::QueryPerformanceCounter(&end);
    const double plainUs = (end.QuadPart - begin.QuadPart) * 1e6 / frequency.QuadPart / lines;

    std::printf("log line, written:                %8.1f us (%d lines)\n", lineUs, lines);
    std::printf("open of the day's file, checked:  %8.1f us\n", openUs);
    std::printf("open of the day's file, plain:    %8.1f us\n", plainUs);
    return 0;
}
