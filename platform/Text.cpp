/*
 * Converts between UTF-16 and UTF-8, trims, and compares without case. The conversions call the
 * system twice, first for the size and then for the text, and IsSwitch leaves its comparison to
 * EqualsNoCase.
 */
#include "platform/Text.h"

#include <windows.h>

namespace plat {

std::string ToUtf8(std::wstring_view text) {
    // The system's conversion treats a length of zero as an error, so empty text never reaches it.
    if (text.empty()) return {};
    // With an explicit length no terminating null is needed in `text` or counted in `size`.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                          nullptr, nullptr);
    return out;
}

std::wstring FromUtf8(std::string_view text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::wstring Trim(std::wstring_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] <= L' ') ++begin;
    while (end > begin && text[end - 1] <= L' ') --end;
    return std::wstring(text.substr(begin, end - begin));
}

bool IsSwitch(std::wstring_view arg, std::wstring_view name) {
    // The size test keeps a lone "/" from matching an empty name. "-INSTALL" matches "install".
    return arg.size() > 1 && (arg[0] == L'/' || arg[0] == L'-') && EqualsNoCase(arg.substr(1), name);
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace plat
