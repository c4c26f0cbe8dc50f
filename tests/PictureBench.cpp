// Prints what a window's picture costs: printed, encoded as PNG and written
// beside the log, one figure in milliseconds a line, for scripts/bench.sh.
// A benchmark, not a test: nothing here passes or fails.
//
//   wine picture_bench.exe <stand-in folder> [pictures]
//
// Starts the stand-in of that folder with a box before its windows
// (BoxFirst=1 in its control file, which the caller writes) and takes that
// box's picture again and again.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/Error.h"
#include "platform/Text.h"
#include "platform/WindowPicture.h"
#include "service/ClientWindows.h"
#include "service/LogUnit.h"
#include "support/TestSupport.h"

namespace {

struct Search {
    DWORD pid;
    HWND found = nullptr;
};

BOOL CALLBACK FindBox(HWND window, LPARAM param) noexcept {
    return plat::GuardCallback<BOOL>(FALSE, [&] {
        auto* search = reinterpret_cast<Search*>(param);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        if (pid != search->pid || !::IsWindowVisible(window) || ClassOf(window) != L"#32770")
            return TRUE;
        search->found = window;
        return FALSE;
    });
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::printf("usage: picture_bench.exe <stand-in folder> [pictures]\n");
        return 2;
    }
    const int pictures = argc > 2 ? _wtoi(argv[2]) : 20;
    testing_support::TempDir temp(L"pictures");
    testing_support::ScopedEnv tmp(L"TMP", temp.Path());
    testing_support::ScopedEnv tempVar(L"TEMP", temp.Path());
    std::wstring folder = argv[1];
    if (folder.back() != L'\\') folder += L'\\';
    const testing_support::Child client = testing_support::StartChild(L"\"" + folder +
                                                                      L"1cv8.exe\" ENTERPRISE");
    Search search{client.pid};
    for (int i = 0; i < 200 && !search.found; ++i, ::Sleep(50))
        ::EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    if (!search.found) {
        std::printf("the stand-in showed no box\n");
        return 1;
    }
    for (int i = 0; i < pictures; ++i) {
        LARGE_INTEGER frequency, begin, end;
        ::QueryPerformanceFrequency(&frequency);
        ::QueryPerformanceCounter(&begin);
        const plat::WindowPng png = plat::PictureOf(search.found);
        std::wstring why = png.why;
        const bool saved = !png.bytes.empty() && !SavePictureBesideLog(png.bytes, why).empty();
        ::QueryPerformanceCounter(&end);
        if (!saved) {
            std::printf("no picture: %s\n", plat::ToUtf8(why).c_str());
            return 1;
        }
        std::printf("%.1f\n", static_cast<double>(end.QuadPart - begin.QuadPart) * 1e3 /
                                  static_cast<double>(frequency.QuadPart));
    }
    ::TerminateProcess(client.process.get(), 0);
    return 0;
}
