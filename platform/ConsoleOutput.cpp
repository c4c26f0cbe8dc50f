#include "platform/ConsoleOutput.h"

#include <algorithm>

namespace plat {

UINT OutputCodePage() {
    UINT console = ::GetConsoleOutputCP();
    // A program of the Windows subsystem has no console of its own even when
    // cmd runs it with "> file": its parent's console says the code page its
    // user reads in (65001 after chcp 65001).
    if (console == 0 && ::AttachConsole(ATTACH_PARENT_PROCESS)) console = ::GetConsoleOutputCP();
    return console != 0 ? console : ::GetOEMCP();
}

std::string EncodeForOutput(std::wstring_view text, UINT codePage) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int size = ::WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr,
                                           nullptr);
    if (size <= 0) return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(codePage, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::wstring DecodeOutput(std::string_view bytes, UINT codePage) {
    if (bytes.empty()) return {};
    const int length = static_cast<int>(bytes.size());
    const int size = ::MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    if (size <= 0) return {};
    std::wstring text(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(codePage, 0, bytes.data(), length, text.data(), size);
    return text;
}

void WriteText(HANDLE to, const std::wstring& text) {
    if (to == nullptr || to == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0, written = 0;
    if (::GetConsoleMode(to, &mode)) {
        // In slices: older consoles refuse one write much beyond 64 KB (a
        // long /log), and a slice never ends inside a surrogate pair.
        constexpr size_t kSlice = 8192;
        for (size_t at = 0; at < text.size();) {
            size_t size = std::min(kSlice, text.size() - at);
            if (at + size < text.size() && IS_HIGH_SURROGATE(text[at + size - 1])) --size;
            if (!::WriteConsoleW(to, text.data() + at, static_cast<DWORD>(size), &written, nullptr))
                return;
            at += size;
        }
        return;
    }
    const std::string bytes = EncodeForOutput(text, OutputCodePage());
    ::WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void WriteLine(HANDLE to, const std::wstring& text) { WriteText(to, text + L"\r\n"); }

}  // namespace plat
