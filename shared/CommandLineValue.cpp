#include "shared/CommandLineValue.h"

bool EndsInBackslash(std::wstring_view value) { return !value.empty() && value.back() == L'\\'; }

std::wstring WithTrailingBackslashesDoubled(std::wstring path) {
    size_t trailing = 0;
    while (trailing < path.size() && path[path.size() - 1 - trailing] == L'\\') ++trailing;
    path.append(trailing, L'\\');
    return path;
}
