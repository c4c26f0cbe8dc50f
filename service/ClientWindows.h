#pragma once
// How the service describes a window of the client in its log: class,
// caption and the text of its static controls, each on one line and not too
// long. Reading them sends nothing to the window's process (the system keeps
// the texts of other processes' windows), so a client that does not answer
// cannot hold the service here.

#include <windows.h>

#include <string>

// Every control, format and separator character (Unicode Cc, Cf, Zl, Zp, and
// a lone surrogate) made a blank, cut to a length a log line can carry. A
// window's texts are the client's (or whoever plants a window in its process):
// a line or paragraph separator would forge a line of the log, a
// bidirectional control would make a line read other than it is.
std::wstring OneLine(std::wstring text);

// True for a character OneLine blanks; `c` is a code point (a pair already joined).
bool IsBlankedCharacter(char32_t c);

std::wstring ClassOf(HWND window);
std::wstring CaptionOf(HWND window);
// The texts of the window's static controls (a box's message), in their
// order, joined by blanks.
std::wstring StaticTextOf(HWND window);
