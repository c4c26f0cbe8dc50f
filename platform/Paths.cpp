/*
 * Finds the program's own path and the temporary folder through GrownText, and cuts the folder,
 * file name and title out of the path as plain text. The tests below ask the system for attributes
 * on each call.
 */
#include "platform/Paths.h"

#include <windows.h>

#include "platform/Grown.h"

namespace plat {

std::wstring TempFolder() {
    return GrownText([](wchar_t* buffer, DWORD size) { return ::GetTempPathW(size, buffer); });
}

std::wstring ExePath() {
    return GrownText(
        [](wchar_t* buffer, DWORD size) { return ::GetModuleFileNameW(nullptr, buffer, size); });
}

std::wstring FolderOf(const std::wstring& path) {
    // A colon also ends the folder part, so "C:a.txt" gives "C:"; a bare name gives an empty
    // folder.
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
    // Without a dot the search gives npos, and substr keeps the whole name.
    return file.substr(0, file.find_last_of(L'.'));
}

bool DirectoryExists(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // The failure value has all bits set, so it must be ruled out before testing a flag.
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
