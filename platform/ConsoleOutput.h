#pragma once
// The one way the programs print: to a console as Unicode (WriteConsoleW);
// into a pipe or a file in the console's output code page, as the system's
// own tools do, so that cmd's type and findstr and PowerShell (which decodes
// a program's output in that code page) read it. With no console at all (a
// scheduled task, a service's child, a window program's child) the OEM code
// page; after "chcp 65001" UTF-8.
//
// Every switch prints through WriteText or WriteLine (service/CommandLine's
// Tell picks the handle); nothing writes bytes to standard output itself.

#include <windows.h>

#include <string>
#include <string_view>

namespace plat {

// GetConsoleOutputCP of this process's console, or of its parent's (which it
// attaches to), or the OEM code page where there is neither. (Under Wine a
// program started without one gets 0 from GetConsoleOutputCP.)
UINT OutputCodePage();

// `text` in `codePage`; a character the code page lacks becomes its default
// character ('?'), as WideCharToMultiByte gives it.
std::string EncodeForOutput(std::wstring_view text, UINT codePage);
// The reverse, for what a program of ours printed.
std::wstring DecodeOutput(std::string_view bytes, UINT codePage);

// Writes text to a handle of standard output or error: Unicode into a
// console, OutputCodePage() into a file or pipe; nothing when there is none.
void WriteText(HANDLE to, const std::wstring& text);
// The same with a line break after it.
void WriteLine(HANDLE to, const std::wstring& text);

}  // namespace plat
