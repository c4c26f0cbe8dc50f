#include "shared/CommandLineValue.h"

bool EndsInBackslash(std::wstring_view value) { return !value.empty() && value.back() == L'\\'; }

std::wstring WithTrailingBackslashesDoubled(std::wstring path) {
    size_t trailing = 0;
    while (trailing < path.size() && path[path.size() - 1 - trailing] == L'\\') ++trailing;
    path.append(trailing, L'\\');
    return path;
}

std::wstring AppendedArgumentsRefusal(std::wstring_view arguments) {
    bool quoted = false;
    size_t backslashes = 0;
    for (const wchar_t c : arguments) {
        if (c < 0x20 || c == 0x7F) return L"содержит управляющий символ";
        if (c == L'"' && backslashes % 2 == 0) quoted = !quoted;
        backslashes = c == L'\\' ? backslashes + 1 : 0;
    }
    return quoted ? L"содержит незакрытую кавычку" : L"";
}
