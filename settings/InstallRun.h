#pragma once
// "Service.exe /install /silent" as the settings window runs it: the process
// and what it says on its standard error, read without ever waiting, so the
// window can say why an install ended without a registration.

#include <windows.h>

#include <string>

#include "platform/UniqueHandle.h"

struct RunningCommand {
    plat::UniqueHandle Process;  // empty when the command could not start
    plat::UniqueHandle Output;   // the read end of its standard output and error; may be empty
};

// Starts the command with its standard output and error into one pipe; only
// that pipe's write end is handed to it.
RunningCommand StartCapturedCommand(const std::wstring& commandLine);

// Appends what the pipe holds now; never waits. False once the pipe is broken
// (the command and every holder of its write end have ended) or unreadable.
bool ReadAvailable(HANDLE pipe, std::string& into);

// The command's words: UTF-8 where the bytes are valid UTF-8 (what the service
// program writes into a pipe now), else the OEM code page (what a console
// program writes into a pipe when it has no console of its own, as here).
std::wstring DecodeCommandOutput(const std::string& bytes);

// Why the install ended without a registration, in Russian, one line: what
// the program said, else its exit code (`exitCode` STILL_ACTIVE: unknown).
std::wstring InstallFailureText(DWORD exitCode, const std::wstring& output);
