#pragma once
// The one error type of both programs. It carries the text a user sees and,
// where a system call failed, the call's name and its GetLastError code.

#include <windows.h>

#include <exception>
#include <string>

namespace plat {

class Error : public std::exception {
public:
    explicit Error(std::wstring message, std::wstring call = {}, DWORD code = 0);

    // "System Error.  Code: %d." plus a line break and the system's text for
    // the code, the way the service framework reports refused SCM calls.
    static Error FromCode(const std::wstring& call, DWORD code);
    // The same for the calling thread's last error.
    static Error FromLastError(const std::wstring& call);
    // 'Cannot create file "<path>". <system text>', the error of a file
    // that could not be created or opened for writing.
    static Error CannotCreateFile(const std::wstring& path, DWORD code);

    const std::wstring& Message() const noexcept { return message_; }
    const std::wstring& Call() const noexcept { return call_; }
    DWORD Code() const noexcept { return code_; }

    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    std::wstring message_;
    std::wstring call_;
    DWORD code_;
    std::string utf8_;
};

// The system's message for an error code, without the trailing line break.
std::wstring SystemErrorText(DWORD code);

// The text of any exception, for error boxes and the event log.
std::wstring ErrorText(const std::exception& e);
// The same for a kept exception; "" for none.
std::wstring ErrorText(const std::exception_ptr& e);

}  // namespace plat
