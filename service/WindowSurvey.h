#pragma once
// The client's visible windows now, for "Service.exe /windows": each
// described as the log describes a window, with a picture of it saved beside
// the log. Runs in the service, which shares the client's desktop.

#include <windows.h>

#include <string>
#include <vector>

// The processes of the client's job (the client and what it started);
// just `clientPid` when there is no job or it cannot be read.
std::vector<DWORD> ClientProcesses(HANDLE job, DWORD clientPid);

// The visible top-level windows of those processes, in the system's order.
std::vector<HWND> VisibleWindowsOf(const std::vector<DWORD>& pids);

// One line per window: class, caption, text and the picture's full path (or
// why there is none).
std::vector<std::wstring> SurveyWindows(const std::vector<HWND>& windows);

// Saves the window's picture beside the log: ", снимок <path>" or
// ", снимок не сохранён: <why>", to end the window's log line.
std::wstring PictureNote(HWND window);
