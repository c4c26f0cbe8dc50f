#pragma once
// The one error type of both programs. It carries the text a user sees and,
// where a system call failed, the call's name and its GetLastError code.

#include <windows.h>

#include <exception>
#include <string>
#include <type_traits>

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

// The check of a call that reports failure by its result (FALSE, NULL, 0)
// and the reason by GetLastError: the result when the call succeeded,
// otherwise the call's Error. `Win32Check(::SetTimer(...), L"SetTimer")`.
template <typename T>
T Win32Check(T result, const wchar_t* call) {
    if (!result) {
        const DWORD code = ::GetLastError();  // before anything else can change it
        throw Error::FromCode(call, code);
    }
    return result;
}

// The conditional forms, for a call whose failure is not a zero result
// (INVALID_HANDLE_VALUE, WAIT_FAILED, a length that does not fit):
// `Win32CheckIf(length >= size, L"GetSystemDirectoryW")` raises the call's
// Error when `failed` is true. GetLastError is read before anything else, so
// evaluate nothing between the call and the check that could change it.
inline void Win32CheckIf(bool failed, const wchar_t* call) {
    const DWORD code = ::GetLastError();
    if (failed) throw Error::FromCode(call, code);
}

// The result when it is not `failure`, otherwise the call's Error; `failure`
// is either the failure value or a predicate over the result:
// `Win32CheckIf(::WaitForSingleObject(h, 0), WAIT_FAILED, L"WaitForSingleObject")`,
// `Win32CheckIf(size, [](UINT n) { return n == 0; }, L"...")`.
template <typename T, typename Failure>
T Win32CheckIf(T result, const Failure& failure, const wchar_t* call) {
    const DWORD code = ::GetLastError();  // before the predicate runs
    bool failed = false;
    if constexpr (std::is_invocable_r_v<bool, const Failure&, const T&>)
        failed = failure(result);
    else
        failed = result == failure;
    if (failed) throw Error::FromCode(call, code);
    return result;
}

// The same for a call that returns its error code (the registry's LSTATUS).
inline void StatusCheck(LONG status, const wchar_t* call) {
    if (status != ERROR_SUCCESS) throw Error::FromCode(call, static_cast<DWORD>(status));
}

// The guard of every OS callback (window, dialog and enumeration procedures,
// service callbacks): an exception must never unwind into the system's
// frames. Gives `body`'s result, or `failed` when it threw; a callback with
// something to report catches inside `body` itself.
template <typename R, typename F>
R GuardCallback(R failed, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

// The same for a callback that returns nothing (a WinEvent hook's): what
// `body` throws is dropped.
template <typename F>
void GuardCallback(F&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

// The system's message for an error code, without the trailing line break.
std::wstring SystemErrorText(DWORD code);

// The text of any exception, for error boxes and the event log.
std::wstring ErrorText(const std::exception& e);
// The same for a kept exception; "" for none.
std::wstring ErrorText(const std::exception_ptr& e);

}  // namespace plat
