#include "support/TestSupport.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "platform/ConsoleOutput.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"

namespace testing_support {

TempDir::TempDir(const std::wstring& hint) {
    // Shared by all instances, so two folders made by one process within the same clock tick still
    // get different names.
    static std::atomic<unsigned> counter{0};
    std::wstring base(1024, L'\0');
    // GetTempPathW returns the length without the terminator, and the path ends in a backslash;
    // the resize cuts the buffer to just that.
    base.resize(::GetTempPathW(static_cast<DWORD>(base.size()), base.data()));
    for (;;) {
        path_ = base + L"s1c-" + hint + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter++) + L"\\";
        if (::CreateDirectoryW(path_.c_str(), nullptr)) return;
        // Only a name already taken is worth another round, which uses the next counter value. Any
        // other error would repeat forever, so it throws.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create temp dir");
    }
}

TempDir::~TempDir() { RemoveTree(path_); }

// Works depth first, because RemoveDirectoryW takes only empty folders. Read-only files get normal
// attributes before deletion, since DeleteFileW refuses them otherwise. Failures are not reported,
// so a file still in use leaves its parent folders behind.
void RemoveTree(const std::wstring& path) {
    std::wstring folder = path;
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((folder + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring full = folder + name;
            const bool link = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
            // A directory with the reparse attribute is not entered: the recursion would delete
            // the contents of the folder it leads to.
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link) {
                RemoveTree(full);
            } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                ::RemoveDirectoryW(full.c_str());  // the link only, never its target
            } else {
                ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(full.c_str());
            }
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(folder.c_str());
}

// Shares reading, writing and deletion, so a file that another process still holds open for
// writing, such as a log, can be read if that process shares reading. A file that cannot be opened
// gives the same empty string as an empty one.
std::string ReadBytes(const std::wstring& path) {
    plat::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    if (!file) return {};
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    // A successful read of zero bytes marks the end of the file.
    while (::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got)
        bytes.append(buffer, got);
    return bytes;
}

// Replaces existing content, and shares the file with nobody while it is open.
void WriteBytes(const std::wstring& path, const std::string& bytes) {
    plat::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw std::runtime_error("cannot write test file");
    DWORD written = 0;
    ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring ReadUtf16(const std::wstring& path) {
    const std::string bytes = ReadBytes(path);
    std::wstring text(bytes.size() / 2, L'\0');
    // The low byte comes first: 1F 04 gives 0x1F | 0x04 << 8 = 0x041F. The casts to unsigned char
    // keep bytes from 0x80 up from being sign-extended over the other half. An odd last byte is
    // dropped, so 5 bytes give 2 characters.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return text;
}

std::wstring Printed(const std::string& bytes) {
    return plat::DecodeOutput(bytes, plat::OutputCodePage());
}

// A wait of 0 ms only asks whether the process still runs. After ending it, the destructor waits
// up to 5 seconds, because TerminateProcess returns before the process is gone and its files may
// still be open.
Child::~Child() {
    if (process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process.get(), 99);
        ::WaitForSingleObject(process.get(), 5000);
    }
}

Child StartChild(const std::wstring& commandLine, const ChildStart& how) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (how.standardHandles) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = how.input;
        si.hStdOutput = how.output;
        si.hStdError = how.error;
    }
    std::wstring desktop = how.desktop;
    if (!desktop.empty()) si.lpDesktop = desktop.data();
    const bool inherit = how.input != nullptr || how.output != nullptr || how.error != nullptr;
    PROCESS_INFORMATION pi{};
    // Under load Wine now and then loses a new process before its start-up
    // completes and answers ERROR_INTERNAL_ERROR; nothing of the program ran,
    // so it is said and started once more. Windows gives no such answer.
    for (int attempt = 1;; ++attempt) {
        std::wstring line = commandLine;
        if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit, how.flags, nullptr,
                             how.directory.empty() ? nullptr : how.directory.c_str(), &si, &pi))
            break;
        const DWORD code = ::GetLastError();
        if (code != ERROR_INTERNAL_ERROR || attempt == 3)
            throw plat::Error::FromCode(L"CreateProcessW", code);
        std::printf(
            "StartChild: the process ended before its start-up completed (error %lu), "
            "started once more: %s\n",
            code, plat::ToUtf8(commandLine).c_str());
    }
    ::CloseHandle(pi.hThread);
    Child child;
    child.process.reset(pi.hProcess);
    child.pid = pi.dwProcessId;
    return child;
}

// STILL_ACTIVE is 259, so a child that exits with that very code looks as if it were still
// running.
DWORD WaitExit(const Child& child, DWORD ms) {
    if (::WaitForSingleObject(child.process.get(), ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(child.process.get(), &code);
    return code;
}

namespace {

using UnixName = char*(CDECL*)(LPCWSTR);

// Wine's own export; none on Windows.
UnixName WineUnixName() {
    // Null on Windows, which is how MakeLink and RemoveLink tell the two systems apart.
    return reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// Stops at three characters to keep a drive root whole: "C:\a\" becomes "C:\a", but "C:\" stays.
std::wstring Stripped(std::wstring p) {
    while (p.size() > 3 && p.back() == L'\\') p.pop_back();
    return p;
}

std::wstring UnixPath(UnixName unixName, const std::wstring& path) {
    char* name = unixName(Stripped(path).c_str());
    std::string text = name ? name : "";
    // Wine allocates the name on the process heap and leaves freeing it to the caller. A null name
    // comes out as an empty string, which the callers take as failure.
    if (name) ::HeapFree(::GetProcessHeap(), 0, name);
    return plat::FromUtf8(text);
}

// Runs a shell command on the Unix side and waits until it has succeeded: a
// Unix child's process handle is signalled at once, so the command ends by
// writing a marker file beside `beside`. False when it did not succeed.
bool RunUnixShell(UnixName unixName, const std::wstring& script, const std::wstring& beside) {
    const std::wstring marker = Stripped(beside) + L".done";
    const std::wstring unixMarker = UnixPath(unixName, marker);
    if (unixMarker.empty()) return false;
    try {
        // Let go unended: Wine's handle of a Unix child tells nothing of the command.
        StartChild(L"Z:\\bin\\sh -c \"" + script + L" && : > '" + unixMarker + L"'\"").process.reset();
    } catch (const plat::Error&) {
        return false;
    }
    bool done = false;
    for (int i = 0; i < 100 && !done; ++i) {
        done = ::GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!done) ::Sleep(50);
    }
    ::DeleteFileW(marker.c_str());
    return done;
}

}  // namespace

bool MakeLink(const std::wstring& link, const std::wstring& target, bool directory) {
    const UnixName unixName = WineUnixName();
    if (!unixName) {
        // Windows: a real symbolic link (needs the right, or developer mode).
        if (!::CreateSymbolicLinkW(Stripped(link).c_str(), target.c_str(),
                                   (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                                       SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
            return false;
        // GetFileAttributesW describes the link itself and does not follow it, so this check also
        // holds for a target that does not exist.
        const DWORD a = ::GetFileAttributesW(Stripped(link).c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
    }
    // Wine: what a local user would plant on the Unix side of the prefix.
    const std::wstring unixLink = UnixPath(unixName, link);
    const std::wstring unixTarget = UnixPath(unixName, target);
    if (unixLink.empty() || unixTarget.empty()) return false;
    return RunUnixShell(unixName, L"ln -s '" + unixTarget + L"' '" + unixLink + L"'", link);
}

// On Windows both removal calls are made, as the kind of link is not passed in: RemoveDirectoryW
// takes a directory link, DeleteFileW a file link, and the one that does not fit fails.
void RemoveLink(const std::wstring& link) {
    // Wine: removed on the Unix side only. Wine cannot open a dangling link
    // to delete it, and DeleteFileW on one that leads to a file deletes the
    // file it leads to.
    if (const UnixName unixName = WineUnixName()) {
        const std::wstring unixLink = UnixPath(unixName, link);
        if (!unixLink.empty()) RunUnixShell(unixName, L"rm -f '" + unixLink + L"'", link);
        return;
    }
    ::RemoveDirectoryW(Stripped(link).c_str());
    ::DeleteFileW(Stripped(link).c_str());
}

// Both names must be on the same volume, and the target must already exist.
bool MakeHardLink(const std::wstring& link, const std::wstring& target) {
    return ::CreateHardLinkW(link.c_str(), target.c_str(), nullptr) &&
           ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

ScopedEnv::ScopedEnv(std::wstring name, const std::wstring& value) : name_(std::move(name)) {
    // 32767 characters is the system's limit for a variable, terminator included, so one call is
    // enough.
    std::wstring old(32767, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name_.c_str(), old.data(), 32767);
    // Length 0 counts as not set, so a variable that was empty is removed at the end as well.
    had_ = length > 0;
    old.resize(length);
    old_ = old;
    ::SetEnvironmentVariableW(name_.c_str(), value.c_str());
}

// A null value deletes the variable instead of leaving it empty.
ScopedEnv::~ScopedEnv() { ::SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }

}  // namespace testing_support
