#pragma once
// Small string helpers shared by both programs.

#include <string>
#include <string_view>

namespace plat {

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

// Removes every character up to and including the blank (code points 0..32)
// from both ends.
std::wstring Trim(std::wstring_view text);

// Case-insensitive comparison of ASCII-only switches and names.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);

// True when `arg` is the switch `name` after "/" or "-", in any case.
bool IsSwitch(std::wstring_view arg, std::wstring_view name);

}  // namespace plat
