#pragma once
// Helpers shared by the test executables.

#include <windows.h>

#include <string>

#include "platform/UniqueHandle.h"

namespace testing_support {

// A fresh folder under the system temporary folder, removed with its contents.
class TempDir {
public:
    explicit TempDir(const std::wstring& hint = L"t");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // With its final backslash.
    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + name; }

private:
    std::wstring path_;
};

void RemoveTree(const std::wstring& path);

std::string ReadBytes(const std::wstring& path);
void WriteBytes(const std::wstring& path, const std::string& bytes);
// The file read as UTF-16LE without a byte-order mark.
std::wstring ReadUtf16(const std::wstring& path);
// What one of our programs printed into a file or pipe: its bytes read in
// the output code page (the OEM code page here, where tests run without a
// console, 866 under LANG=ru_RU.UTF-8).
std::wstring Printed(const std::string& bytes);

// Makes `link` a symbolic link to `target` (which need not exist), the way a
// local user would plant one: on Windows with CreateSymbolicLinkW, under Wine
// with `ln -s` on the Unix side of the prefix (Wine shows such a link without
// a reparse attribute, but follows it). False when it cannot be made: a test
// then fails, it does not skip.
bool MakeLink(const std::wstring& link, const std::wstring& target, bool directory);
// Removes a link made by MakeLink (never its target), dangling or not.
void RemoveLink(const std::wstring& link);
// Makes `link` a second name of the file `target`.
bool MakeHardLink(const std::wstring& link, const std::wstring& target);

// A program a test started; ended with the test if it still runs (a failed
// check may leave it waiting for an answer).
struct Child {
    plat::UniqueHandle process;
    DWORD pid = 0;
    Child() = default;
    Child(Child&&) = default;
    Child& operator=(Child&&) = default;
    ~Child();
};

// How a child starts. With no handles given it gets none of ours.
struct ChildStart {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
    bool standardHandles = false;  // pass the three above (null ones as none)
    std::wstring desktop;          // "<station>\\<desktop>"; empty: ours
    std::wstring directory;        // its current folder; empty: ours
    DWORD flags = 0;               // CreateProcessW's creation flags (CREATE_NO_WINDOW...)
};

// Starts `commandLine`; raises plat::Error when it cannot.
Child StartChild(const std::wstring& commandLine, const ChildStart& how = {});
// The exit code, or STILL_ACTIVE when it has not ended within `ms`.
DWORD WaitExit(const Child& child, DWORD ms);

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(std::wstring name, const std::wstring& value);
    ~ScopedEnv();

private:
    std::wstring name_;
    std::wstring old_;
    bool had_;
};

}  // namespace testing_support
