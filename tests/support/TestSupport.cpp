#include "support/TestSupport.h"

#include <atomic>
#include <stdexcept>

#include "platform/Text.h"
#include "platform/UniqueHandle.h"

namespace testing_support {

TempDir::TempDir(const std::wstring& hint) {
    static std::atomic<unsigned> counter{0};
    std::wstring base(1024, L'\0');
    base.resize(::GetTempPathW(static_cast<DWORD>(base.size()), base.data()));
    for (;;) {
        path_ = base + L"s1c-" + hint + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter++) + L"\\";
        if (::CreateDirectoryW(path_.c_str(), nullptr)) return;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create temp dir");
    }
}

TempDir::~TempDir() { RemoveTree(path_); }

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

std::string ReadBytes(const std::wstring& path) {
    plat::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return {};
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got)
        bytes.append(buffer, got);
    return bytes;
}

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
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return text;
}

bool MakeLink(const std::wstring& link, const std::wstring& target, bool directory) {
    auto isLink = [&] {
        const DWORD a = ::GetFileAttributesW(link.c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
    };
    ::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                          directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (isLink()) return true;

    using UnixName = char*(CDECL*)(LPCWSTR);
    auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return false;
    auto strip = [](std::wstring p) {
        while (!p.empty() && p.back() == L'\\') p.pop_back();
        return p;
    };
    char* unixLink = unixName(strip(link).c_str());
    char* unixTarget = unixName(strip(target).c_str());
    if (!unixLink || !unixTarget) return false;
    std::wstring command = L"Z:\\bin\\ln -s \"" + plat::FromUtf8(unixTarget) + L"\" \"" +
                           plat::FromUtf8(unixLink) + L"\"";
    ::HeapFree(::GetProcessHeap(), 0, unixLink);
    ::HeapFree(::GetProcessHeap(), 0, unixTarget);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    // A Unix child's handle is signalled at once: watch for the link itself.
    for (int i = 0; i < 50 && !isLink(); ++i) ::Sleep(100);
    return isLink();
}

ScopedEnv::ScopedEnv(std::wstring name, const std::wstring& value) : name_(std::move(name)) {
    std::wstring old(32767, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name_.c_str(), old.data(), 32767);
    had_ = length > 0;
    old.resize(length);
    old_ = old;
    ::SetEnvironmentVariableW(name_.c_str(), value.c_str());
}

ScopedEnv::~ScopedEnv() {
    ::SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr);
}

}  // namespace testing_support
