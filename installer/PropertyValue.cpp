/*
 * Unescapes quotes in one pass, holding back each backslash run until the next character decides
 * it.
 */
#include "installer/PropertyValue.h"

namespace package {

std::wstring ArgumentsFromProperty(const std::wstring& value, bool& ok) {
    std::wstring text;
    ok = true;
    size_t backslashes = 0;
    for (const wchar_t c : value) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // An even run, zero included, fails the value for good; three backslashes pass and
            // leave one.
            ok = ok && backslashes % 2 == 1;
            text.append(backslashes / 2, L'\\');
        } else {
            text.append(backslashes, L'\\');
        }
        backslashes = 0;
        text += c;
    }
    // No quote follows a trailing run, so it stays whole.
    text.append(backslashes, L'\\');
    return text;
}

}  // namespace package
