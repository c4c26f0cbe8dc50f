#pragma once
// How the service describes a window of the client in its log: class,
// caption and the text of its static controls, each on one line and not too
// long. Reading them sends nothing to the window's process (the system keeps
// the texts of other processes' windows), so a client that does not answer
// cannot hold the service here.

#include <windows.h>

#include <string>

// Control characters made blanks, cut to a length a log line can carry.
std::wstring OneLine(std::wstring text);

std::wstring ClassOf(HWND window);
std::wstring CaptionOf(HWND window);
// The texts of the window's static controls (a box's message), in their
// order, joined by blanks.
std::wstring StaticTextOf(HWND window);
