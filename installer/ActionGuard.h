#pragma once
// The one way into the package's DLL: every exported action runs its body
// through GuardAction, so that no exception crosses into the installer's
// custom-action server (it would end it), and every failure that escapes a
// body is in the installer's log with the call and its error.

#include "installer/MsiSession.h"

#include <exception>
#include <string>

namespace package {

// "<action>: <call>, ошибка <code>: <text>" (the call and code where the
// failure was a system call's) on one line, the log's line for an action
// that failed.
std::wstring ActionFailureText(const wchar_t* action, const std::exception_ptr& failure);

// The body's result, or ERROR_INSTALL_FAILURE once its failure is logged.
template <typename Body>
UINT GuardAction(MSIHANDLE install, const wchar_t* action, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        try {
            Log(install, ActionFailureText(action, std::current_exception()));
        } catch (...) {
        }
        return ERROR_INSTALL_FAILURE;
    }
}

}  // namespace package
