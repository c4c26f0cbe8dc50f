#pragma once
// The dialog for the infobase logon: the user name and the password. The
// stored password is never shown back: the dialog only says whether one is
// stored. An empty password box keeps the stored one; "Удалить сохранённый
// пароль" clears it.

#include <windows.h>

#include <string>

struct LogonChange {
    enum class Kind { Keep, Replace, Clear };
    std::wstring User;
    Kind Password = Kind::Keep;
    std::wstring NewPassword;  // Replace only; wipe it with WipeSecret when done
    bool RestartClient = false;  // [Service] RestartClient, shown beside the logon
};

// True when the user confirmed; the change then says what to store.
bool RunLogonDialog(HWND owner, const std::wstring& user, bool passwordStored, LogonChange& change,
                    bool restartClient = false);
