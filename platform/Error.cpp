#include "platform/Error.h"

#include "platform/Text.h"
#include "platform/UniqueHandle.h"

namespace plat {

// utf8_ is made from the member message_, because the parameter has been moved from by then; this
// relies on message_ being declared before utf8_.
Error::Error(std::wstring message, std::wstring call, DWORD code)
    : message_(std::move(message)), call_(std::move(call)), code_(code), utf8_(ToUtf8(message_)) {}

Error Error::FromCode(const std::wstring& call, DWORD code) {
    return Error(L"System Error.  Code: " + std::to_wstring(code) + L".\r\n" + SystemErrorText(code),
                 call, code);
}

Error Error::FromLastError(const std::wstring& call) { return FromCode(call, ::GetLastError()); }

Error Error::CannotCreateFile(const std::wstring& path, DWORD code) {
    return Error(L"Cannot create file \"" + path + L"\". " + SystemErrorText(code), L"CreateFileW",
                 code);
}

std::wstring SystemErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const UniqueLocal<wchar_t> owned(buffer);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    return text;
}

std::wstring ErrorText(const std::exception& e) {
    if (auto* own = dynamic_cast<const Error*>(&e)) return own->Message();
    return FromUtf8(e.what());
}

std::wstring ErrorText(const std::exception_ptr& e) {
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& error) {
        return ErrorText(error);
    } catch (...) {
        return L"unknown error";
    }
}

}  // namespace plat
