#pragma once
// A picture of what a window shows, as PNG bytes: the window printed into a
// bitmap by the system (PrintWindow, with the full content where the system
// has it), encoded by the system's imaging component (WIC). Only when the
// system cannot print the window is the screen under it copied instead.
//
// Printing asks the window's own thread to draw: a window that does not
// answer would hold the caller for good. So it runs on a thread of its own
// and is waited for at most `limitMs`; past it the picture is given up and
// that thread left to end when the window answers (or goes).

#include <windows.h>

#include <string>

namespace plat {

struct WindowPng {
    std::string bytes;  // empty: no picture, `why` says why
    std::wstring why;
    LONG width = 0;
    LONG height = 0;
};

WindowPng PictureOf(HWND window, DWORD limitMs = 2000);

}  // namespace plat
