#pragma once
// What the 1C client's command line can carry as the infobase user or
// password. Both go there in double quotes (/N"user" /P"password"), so a
// value may hold no double quote and no control character, and may not end
// in a backslash: by the Windows argument rules a backslash right before the
// closing quote escapes it, and the rest of the line would join the value.
// The /logon switch and the logon dialog refuse such values with this reason.

#include <string>

enum class LogonField { User, Password };

// The reason, in Russian, why the value cannot be used; empty when it can.
// Never quotes the value itself (it may be a password).
std::wstring LogonValueRefusal(LogonField field, const std::wstring& value);
