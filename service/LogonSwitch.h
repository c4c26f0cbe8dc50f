#pragma once
// "Service.exe /logon <user>": sets the infobase logon for scripted installs.
// The password is never taken from the command line (other users can read a
// process's command line). It comes, in this order, from:
// - piped or redirected standard input: its first line ("echo secret|
//   Service.exe /logon Admin"), UTF-8 when the bytes are valid UTF-8, else in
//   the console's code page; a UTF-8 or UTF-16LE byte-order mark decides;
// - a console (standard input, or the parent's console the program attaches
//   to): a prompt without echo;
// - otherwise a window with a masked box, when a person can answer one.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "shared/LogonStore.h"

// True when the arguments hold the switch "/logon" or "-logon" (any case).
bool HasLogonSwitch(const std::vector<std::wstring>& args);

// Where the switch reads the password and says what it did. The program
// passes the process's own (ProcessLogonIo); tests pass their own.
struct LogonIo {
    HANDLE Input = nullptr;  // null or invalid: none
    HANDLE Output = nullptr;
    HANDLE Errors = nullptr;
    // Of piped bytes that are not UTF-8.
    UINT CodePage = CP_ACP;
    // With no input at all: asks in a window; false when cancelled. Empty
    // when nobody could answer a window (a service's desktop, session 0).
    std::function<bool(const std::wstring& user, std::wstring& password)> AskInWindow;
    // Where messages go when there is no handle to print them to; may be empty.
    std::function<void(const std::wstring& text, bool error)> ShowMessage;
    std::function<void(const InfobaseLogon&)> Save = [](const InfobaseLogon& logon) {
        SaveLogon(logon);
    };
};

// Standard input and output of this process. Without a console of its own
// it attaches to its parent's, if there is one: for the prompt, for its
// messages and for the code page the parent wrote in.
LogonIo ProcessLogonIo();

// Sets the logon from the switch and the password read through `io`.
// Returns the process's exit code: 0 saved, 2 wrong use or a value that
// cannot be used (the password's bytes undecodable included), 1 no password
// given or the logon could not be saved.
int RunLogonSwitch(const std::vector<std::wstring>& args, const LogonIo& io);

// Reads a password the way the switch does (standard input, the console's
// prompt without echo, or the window `io` offers) for `user`; `command` is
// what to run again to type it in the window. 0 with `password` set, or the
// exit code (as RunLogonSwitch's) with what went wrong said through `io`.
int ReadSwitchPassword(const LogonIo& io, const std::wstring& user, const std::wstring& command,
                       std::wstring& password);

// An error of the switch where `io` shows its messages (a line of its own).
void SayLogonError(const LogonIo& io, const std::wstring& text);
// What a switch did, where `io` shows its messages (a line of its own).
void SayLogonMessage(const LogonIo& io, const std::wstring& text);
