#pragma once
// Opening a file we own without ever writing through a link. The service runs
// as LocalSystem and writes into folders other users can write to (the log
// folder under the temporary folder, the infobase folder shared with the 1C
// side): a symbolic link, junction or hard link planted under our file's name
// must not make us write into, cut or create the file it leads to.
//
// The check is made on the opened handle, so it holds whatever the path did
// on the way: the entry is not a reparse point, a file has exactly one link,
// and its final path is its folder's final path plus its own name. Links in
// the folder's own path (an administrator's junction, a mapped share) are
// taken as they are. (Wine shows no reparse attribute for a Unix symbolic
// link, but follows it; the final path still tells.)

#include <windows.h>

#include <string>

#include "platform/UniqueHandle.h"

namespace plat {

// The error code of an entry refused by the check.
constexpr DWORD kRefusedLink = ERROR_CANT_ACCESS_FILE;

// True when `handle`, opened on `path`, is the very file or folder that
// `path` names in its folder.
bool IsEntryItself(HANDLE handle, const std::wstring& path);

// True when the folder exists and is itself, not a link to another one.
bool IsPlainFolder(const std::wstring& folder);

// Why OpenOwnFile gave no handle.
enum class OpenFailure {
    None,
    Open,    // the file exists and could not be opened (held by another process, no access)
    Create,  // it did not exist and could not be created (no folder, no access)
    Link,    // it is a link, or leads elsewhere: refused (kRefusedLink)
};

// Opens `path` with `access` and `share`, creating it empty when missing (a
// dangling link is never followed to create its target). The handle, or none
// with `failure` set and GetLastError holding the code.
UniqueFile OpenOwnFile(const std::wstring& path, DWORD access, DWORD share, OpenFailure& failure);

}  // namespace plat
