#pragma once
// The dialog for the infobase logon: the user name and the password, in both
// programs. The stored password is never shown back: the dialog only says
// whether one is stored. The dialog refuses a value the client's command line
// could not carry (LogonValueCheck.h) and says why, keeping what was typed.
//
// The program's resources must hold the template: its resource script
// includes "shared/LogonDialog.rc".

#include <windows.h>

#include <string>

struct LogonChange {
    enum class Kind { Keep, Replace, Clear };
    std::wstring User;
    Kind Password = Kind::Keep;
    std::wstring NewPassword;    // Replace only; wipe it with WipeSecret when done
    bool RestartClient = false;  // [Service] RestartClient, shown beside the logon
};

// The settings window's dialog. An empty password box keeps the stored one;
// "Удалить сохранённый пароль" clears it. True when the user confirmed; the
// change then says what to store.
bool RunLogonDialog(HWND owner, const std::wstring& user, bool passwordStored, LogonChange& change,
                    bool restartClient = false);

// The same dialog for "Service.exe /logon <user>" with no console to prompt
// in: the user as given on the command line (shown, not editable) and the
// password box, which sets the password as typed (empty: an empty password).
// True when the user confirmed; wipe `password` with WipeSecret when done.
bool AskLogonPassword(HWND owner, const std::wstring& user, std::wstring& password);
