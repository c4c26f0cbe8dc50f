#pragma once
// Paths of the running program and file-system tests.

#include <string>

namespace plat {

// Full path of the running executable (no length limit).
std::wstring ExePath();
// The folder of a path including its final backslash ("C:\a\b.exe" -> "C:\a\").
std::wstring FolderOf(const std::wstring& path);
// ExePath's folder, with its final backslash.
std::wstring ExeFolder();
// The file name of the running executable ("Service.exe").
std::wstring ExeFileName();
// The same without its extension ("Service"): the caption of its boxes and windows.
std::wstring ExeTitle();
// The account's temporary folder (GetTempPathW), with its final backslash,
// however long; "" only when the system gives none.
std::wstring TempFolder();

bool DirectoryExists(const std::wstring& path);
bool FileExists(const std::wstring& path);
// True when the path exists and is a junction, symbolic link or other reparse point.
bool IsReparsePoint(const std::wstring& path);

}  // namespace plat
