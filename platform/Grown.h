#pragma once
// Buffers the system fills, grown until what it has to give fits: no call
// that fills a buffer is given a fixed size.

#include <windows.h>

#include <string>
#include <vector>

namespace plat {

// A text from a call that fills a buffer of `size` characters and returns a
// length: the characters it wrote, or at least `size - 1` when the room may
// have been too small (GetModuleFileNameW gives the size itself,
// GetTempPathW and GetFullPathNameW the room they need, GetWindowTextW and
// GetPrivateProfileStringW what fitted). Tried again with more room until it
// fits; "" when the call gives 0, which the call may raise from `fill`
// itself with Win32Check.
// `GrownText([](wchar_t* b, DWORD n) { return ::GetModuleFileNameW(nullptr, b, n); })`
template <typename Fill>
std::wstring GrownText(Fill fill, size_t first = MAX_PATH + 1) {
    std::wstring buffer(first > 1 ? first : 2, L'\0');
    for (;;) {
        const size_t length = static_cast<size_t>(
            fill(buffer.data(), static_cast<DWORD>(buffer.size())));
        if (length == 0) return {};
        if (length + 1 < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length + 1 > buffer.size() * 2 ? length + 1 : buffer.size() * 2);
    }
}

// A window's text (a control's, a caption), however long.
inline std::wstring WindowText(HWND window) {
    return GrownText(
        [&](wchar_t* buffer, DWORD size) {
            return static_cast<DWORD>(::GetWindowTextW(window, buffer, static_cast<int>(size)));
        },
        static_cast<size_t>(::GetWindowTextLengthW(window)) + 2);
}

// The same for a call that gives its error code and counts in characters
// (MsiGetPropertyW, QueryFullProcessImageNameW by GetLastError):
// `fill(wchar_t* buffer, DWORD& size)` is given the room in characters and
// leaves in `size` the characters written without the terminator, or, with
// ERROR_MORE_DATA or ERROR_INSUFFICIENT_BUFFER, the characters it needs
// (with or without the terminator: one more is always given). Gives
// ERROR_SUCCESS with `text` set, or the call's error with `text` untouched.
template <typename Fill>
DWORD GrownText(std::wstring& text, Fill fill, size_t first = MAX_PATH + 1) {
    std::wstring buffer(first > 1 ? first : 2, L'\0');
    for (;;) {
        DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD code = fill(buffer.data(), size);
        if (code == ERROR_SUCCESS) {
            buffer.resize(size < buffer.size() ? size : buffer.size());
            text = std::move(buffer);
            return code;
        }
        if (code != ERROR_INSUFFICIENT_BUFFER && code != ERROR_MORE_DATA) return code;
        buffer.assign(size + 1 > buffer.size() ? size + 1 : buffer.size() * 2, L'\0');
    }
}

// Bytes from a call that fills a buffer of `size` bytes and, when they are
// too few, fails with ERROR_INSUFFICIENT_BUFFER or ERROR_MORE_DATA and sets
// `size` to the bytes it needs (RegQueryValueExW, QueryServiceConfigW,
// GetTokenInformation). `fill(BYTE* buffer, DWORD& size)` gives the call's
// error code (ERROR_SUCCESS, or GetLastError for a call that says FALSE) and
// leaves in `size` the bytes written. Gives ERROR_SUCCESS with `bytes` cut to
// what was written, or the call's error; check it with StatusCheck.
template <typename Fill>
DWORD GrownBytes(std::vector<BYTE>& bytes, Fill fill, DWORD first = 256) {
    bytes.assign(first ? first : 1, 0);
    for (;;) {
        DWORD size = static_cast<DWORD>(bytes.size());
        const DWORD code = fill(bytes.data(), size);
        if (code == ERROR_SUCCESS) {
            if (size < bytes.size()) bytes.resize(size);
            return code;
        }
        if (code != ERROR_INSUFFICIENT_BUFFER && code != ERROR_MORE_DATA) {
            bytes.clear();
            return code;
        }
        // A call that says "more" without saying how much gets twice the room.
        bytes.assign(size > bytes.size() ? size : bytes.size() * 2, 0);
    }
}

}  // namespace plat
