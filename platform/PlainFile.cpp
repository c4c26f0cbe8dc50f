#include "platform/PlainFile.h"

#include "platform/Grown.h"

namespace plat {

namespace {

std::wstring FullPath(const std::wstring& path) {
    const std::wstring full = GrownText(
        [&](wchar_t* buffer, DWORD size) {
            return ::GetFullPathNameW(path.c_str(), size, buffer, nullptr);
        },
        path.size() + MAX_PATH);
    return full.empty() ? path : full;
}

// "\\?\C:\a" -> "C:\a", "\\?\UNC\srv\share" -> "\\srv\share".
std::wstring WithoutLongPrefix(std::wstring path) {
    // Tested before the shorter prefix, which a UNC path also begins with: dropping only four
    // characters would leave "UNC\srv\share".
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

// "" with the call's last error when it cannot be named.
std::wstring FinalPath(HANDLE handle) {
    return WithoutLongPrefix(GrownText([&](wchar_t* buffer, DWORD size) {
        return ::GetFinalPathNameByHandleW(handle, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }));
}

// Keeps at least one character, so "\" stays, while "C:\" becomes "C:".
std::wstring WithoutTrailingSlashes(std::wstring path) {
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// Ordinal and case-insensitive, so the result does not depend on the user's locale.
bool SamePath(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

// The last component of `path` must be the entry's long name: the final path is normalized, so an
// 8.3 short name there compares unequal.
bool IsEntryItself(HANDLE handle, const std::wstring& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return false;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
    // Folders cannot be hard-linked (and Unix counts their subfolders as links).
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && info.nNumberOfLinks != 1) return false;

    const std::wstring full = WithoutTrailingSlashes(FullPath(path));
    const size_t slash = full.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash + 1 == full.size()) return false;  // a drive root: not ours
    // The slash stays on: for "C:\a.txt" the folder must be "C:\", since "C:" alone means the
    // current folder of that drive.
    const std::wstring folder = full.substr(0, slash + 1);
    const std::wstring name = full.substr(slash + 1);

    // The folder is opened following whatever links lead to it.
    UniqueFile parent(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!parent) return false;
    // Asked for before the entry's path, so that the error code read below belongs to the entry's
    // query. Trimming turns a root "C:\" into "C:", and the join below then gives "C:\a.txt" with
    // a single slash.
    const std::wstring parentFinal = WithoutTrailingSlashes(FinalPath(parent.get()));
    const std::wstring entryFinal = FinalPath(handle);
    if (entryFinal.empty()) {
        // Some network redirectors and RAM disks cannot name a final path at
        // all; there the reparse and link checks above decide.
        const DWORD code = ::GetLastError();
        return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION;
    }
    if (parentFinal.empty()) return false;
    // If D:\in is a junction to E:\logs, "D:\in\a.log" gives "E:\logs\a.log" on both sides and
    // passes; if a.log itself leads to E:\x\a.log, the sides differ.
    return SamePath(entryFinal, parentFinal + L"\\" + name);
}

// False for a drive root too, as IsEntryItself finds no name in it. Backup semantics are what lets
// CreateFileW open a folder at all.
bool IsPlainFolder(const std::wstring& folder) {
    UniqueFile handle(::CreateFileW(WithoutTrailingSlashes(folder).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileInformationByHandle(handle.get(), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsEntryItself(handle.get(), folder);
}

UniqueFile OpenOwnFile(const std::wstring& path, DWORD access, DWORD share, OpenFailure& failure) {
    // The reparse flag opens a link itself instead of its target, which lets IsEntryItself see the
    // attribute. Neither disposition used here truncates, so an existing file is unchanged if it
    // is then refused.
    auto open = [&](DWORD disposition) {
        return UniqueFile(::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    };
    auto refuse = [&failure] {
        failure = OpenFailure::Link;
        ::SetLastError(kRefusedLink);
        return UniqueFile();
    };
    failure = OpenFailure::None;
    // Open first, create only when missing: OPEN_ALWAYS would follow a
    // dangling link and create the file it points to.
    UniqueFile file = open(OPEN_EXISTING);
    if (!file && ::GetLastError() == ERROR_PATH_NOT_FOUND) {
        failure = OpenFailure::Create;  // no folder to create it in
        return file;
    }
    if (!file && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        // CREATE_NEW fails when the name is taken, even by a dangling link, so it cannot create a
        // link's target.
        file = open(CREATE_NEW);
        if (!file) {
            const DWORD code = ::GetLastError();
            if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
                failure = OpenFailure::Create;
                return file;
            }
            // Someone made it meanwhile, or the name is a link that leads
            // nowhere (missing to the open, present to the creation).
            file = open(OPEN_EXISTING);
            if (!file && ::GetLastError() == ERROR_FILE_NOT_FOUND) return refuse();
        }
    }
    // Reached when the entry is there but cannot be opened, for example on a sharing violation;
    // the last error still tells which.
    if (!file) {
        failure = OpenFailure::Open;
        return file;
    }
    if (!IsEntryItself(file.get(), path)) return refuse();
    return file;
}

}  // namespace plat
