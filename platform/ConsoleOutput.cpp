#include "platform/ConsoleOutput.h"

namespace plat {

UINT OutputCodePage() {
    const UINT console = ::GetConsoleOutputCP();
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
        ::WriteConsoleW(to, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const std::string bytes = EncodeForOutput(text, OutputCodePage());
    ::WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void WriteLine(HANDLE to, const std::wstring& text) { WriteText(to, text + L"\r\n"); }

}  // namespace plat
