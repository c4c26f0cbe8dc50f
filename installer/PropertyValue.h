#pragma once
// How the package reads a property that carries the client's arguments:
// every double quote in it is written \" (the form the package has always
// taken, from the days the value went inside a quoted argument), so the same
// property means the same in every version.

#include <string>

namespace package {

// The value as the standard argument rules read it back from inside a
// quoted argument: an odd run of backslashes before a double quote is half
// as many backslashes and the quote itself. `ok` false when a quote is left
// unescaped.
std::wstring ArgumentsFromProperty(const std::wstring& value, bool& ok);

}  // namespace package
