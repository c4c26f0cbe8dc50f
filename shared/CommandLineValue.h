#pragma once
// Values placed inside double quotes on a command line. By the standard
// Windows argument rules (CommandLineToArgvW and the C runtime), backslashes
// right before a double quote escape it: a value that ends in a backslash
// swallows its closing quote and runs into the next argument.

#include <string>
#include <string_view>

#include "shared/LogonStore.h"
#include "shared/ServiceSettings.h"

// True when the value holds no double quote and no control character: it
// then stays one argument inside its quotes.
bool CarriesSafely(std::wstring_view value);

// True when the value ends in a backslash and so cannot be carried inside
// double quotes as it is (a user name or password must then be refused: the
// program reads it with the same rules and would get another text).
bool EndsInBackslash(std::wstring_view value);

// A path for the inside of double quotes: its trailing backslashes doubled,
// which those rules read back as the path itself ("C:\" becomes "C:\\", read
// as C:\). Any other path comes back unchanged.
std::wstring WithTrailingBackslashesDoubled(std::wstring path);

// A value the command line cannot carry (a double quote or a control
// character would end its quoted argument and add switches of its own; a
// trailing backslash in the user, the password or the cluster's infobase name
// would escape the closing quote): the Russian name of the first such value,
// or empty when all are fine. `reason`, when given, gets why, for the log.
std::wstring RefusedCommandLineValue(const ServiceSettings& settings, const InfobaseLogon& logon,
                                     std::wstring* reason = nullptr);

// Switches appended to a command line as they are written (the client's own
// arguments): the reason, in Russian, why they would break it, or empty when
// they do not. A control character ends or splits the line; a double quote
// left open (one not escaped by an odd run of backslashes) swallows what
// follows. Never quotes the value: it may hold an unlock code.
std::wstring AppendedArgumentsRefusal(std::wstring_view arguments);
