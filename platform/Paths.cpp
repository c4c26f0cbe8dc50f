#include "platform/Paths.h"

#include <windows.h>

namespace plat {

namespace {

// A text from a call that fills a buffer of `size` characters and returns
// the length it wrote, 0 on failure, or at least `size` when the buffer was
// too small (the room it needs, or the size itself): tried again with more
// room until it fits.
template <typename Fill>
std::wstring Grown(Fill fill) {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length + 1 > buffer.size() * 2 ? length + 1 : buffer.size() * 2);
    }
}

}  // namespace

std::wstring TempFolder() {
    return Grown([](wchar_t* buffer, DWORD size) { return ::GetTempPathW(size, buffer); });
}

std::wstring ExePath() {
    return Grown(
        [](wchar_t* buffer, DWORD size) { return ::GetModuleFileNameW(nullptr, buffer, size); });
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/:");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring ExeFolder() { return FolderOf(ExePath()); }

std::wstring ExeFileName() {
    const std::wstring path = ExePath();
    return path.substr(FolderOf(path).size());
}

std::wstring ExeTitle() {
    const std::wstring file = ExeFileName();
    return file.substr(0, file.find_last_of(L'.'));
}

bool DirectoryExists(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsReparsePoint(const std::wstring& path) {
    // With a trailing backslash the system looks through the link at its target.
    std::wstring name = path;
    while (name.size() > 3 && (name.back() == L'\\' || name.back() == L'/')) name.pop_back();
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace plat
