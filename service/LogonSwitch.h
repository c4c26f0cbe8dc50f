#pragma once
// "Service.exe /logon <user>": sets the infobase logon for scripted installs.
// The password is never taken from the command line (other users can read a
// process's command line): it is typed at a prompt without echo, or is the
// first line of piped standard input ("echo secret| Service.exe /logon Admin").

#include <windows.h>

#include <string>
#include <vector>

// True when the arguments hold the switch "/logon" or "-logon" (any case).
bool HasLogonSwitch(const std::vector<std::wstring>& args);

// Sets the logon from the switch and the password read from `input`. Messages
// go to `output` and `errors`. Returns the process's exit code: 0 saved,
// 2 wrong use, 1 the logon could not be read or saved.
int RunLogonSwitch(const std::vector<std::wstring>& args, HANDLE input, HANDLE output,
                   HANDLE errors);
