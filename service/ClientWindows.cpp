#include "service/ClientWindows.h"

#include <vector>

#include "platform/Error.h"

namespace {

constexpr size_t kMaxCaption = 200;

std::wstring TextOf(HWND window) {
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

std::wstring OneLine(std::wstring text) {
    if (text.size() > kMaxCaption) text.resize(kMaxCaption);
    for (wchar_t& c : text)
        if (c < 0x20 || c == 0x7F) c = L' ';
    return text;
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
    return OneLine(joined);
}
