#include "service/ClientWindows.h"

#include <vector>

#include "platform/Error.h"

namespace {

constexpr size_t kMaxCaption = 200;

std::wstring TextOf(HWND window) {
    // One place more than the limit, since GetWindowTextW counts the terminating null in the size
    // it is given.
    std::wstring text(kMaxCaption + 1, L'\0');
    const int length = ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

BOOL CALLBACK CollectStatics(HWND child, LPARAM param) noexcept {
    return plat::GuardCallback<BOOL>(FALSE, [&] {
        auto* texts = reinterpret_cast<std::vector<HWND>*>(param);
        if (::CompareStringOrdinal(ClassOf(child).c_str(), -1, L"Static", -1, TRUE) == CSTR_EQUAL)
            texts->push_back(child);
        return TRUE;
    });
}

}  // namespace

bool IsBlankedCharacter(char32_t c) {
    // Unicode 15's Cc, Cf, Zl and Zp, as ranges.
    static constexpr struct {
        char32_t first, last;
    } kRanges[] = {
        {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},
        {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},
        {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
        {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    };
    for (const auto& r : kRanges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

std::wstring OneLine(std::wstring text) {
    if (text.size() > kMaxCaption) text.resize(kMaxCaption);
    std::wstring line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            const char32_t joined = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            if (IsBlankedCharacter(joined)) {
                line += L' ';
            } else {
                line += c;
                line += text[i + 1];
            }
            ++i;
            continue;
        }
        // A lone half (the cut above may make one) is no character at all.
        line += high || low || IsBlankedCharacter(c) ? L' ' : c;
    }
    return line;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};  // room for 255 characters, the longest class name
    const int length = ::GetClassNameW(window, name, 256);
    return std::wstring(name, length > 0 ? static_cast<size_t>(length) : 0);
}

std::wstring CaptionOf(HWND window) { return TextOf(window); }

std::wstring StaticTextOf(HWND window) {
    std::vector<HWND> statics;
    ::EnumChildWindows(window, CollectStatics, reinterpret_cast<LPARAM>(&statics));
    std::wstring joined;
    for (HWND s : statics) {
        const std::wstring text = TextOf(s);
        if (text.empty()) continue;
        if (!joined.empty()) joined += L' ';
        joined += text;
    }
    // Each part is within the limit, but the joined text may not be: two of 150 make 301
    // characters with the blank, cut here to 200.
    return OneLine(joined);
}
