#pragma once
// Values placed inside double quotes on a command line. By the standard
// Windows argument rules (CommandLineToArgvW and the C runtime), backslashes
// right before a double quote escape it: a value that ends in a backslash
// swallows its closing quote and runs into the next argument.

#include <string>
#include <string_view>

// True when the value ends in a backslash and so cannot be carried inside
// double quotes as it is (a user name or password must then be refused: the
// program reads it with the same rules and would get another text).
bool EndsInBackslash(std::wstring_view value);

// A path for the inside of double quotes: its trailing backslashes doubled,
// which those rules read back as the path itself ("C:\" becomes "C:\\", read
// as C:\). Any other path comes back unchanged.
std::wstring WithTrailingBackslashesDoubled(std::wstring path);

// Switches appended to a command line as they are written (the client's own
// arguments): the reason, in Russian, why they would break it, or empty when
// they do not. A control character ends or splits the line; a double quote
// left open (one not escaped by an odd run of backslashes) swallows what
// follows. Never quotes the value: it may hold an unlock code.
std::wstring AppendedArgumentsRefusal(std::wstring_view arguments);
