// The error idiom: the check that turns a failed call into plat::Error with
// the call's name and its GetLastError, and the guard of OS callbacks.

#include <gtest/gtest.h>
#include <windows.h>

#include <new>
#include <stdexcept>

#include "platform/Error.h"

namespace {

TEST(ErrorIdiom, FailedCallCarriesItsNameAndTheLastErrorOfTheCall) {
    // A real failure: the code must be the one the call set, not one that
    // building the message could leave behind.
    try {
        plat::Win32Check(::CloseHandle(nullptr), L"CloseHandle");
        FAIL() << "CloseHandle(nullptr) succeeded";
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.Call(), L"CloseHandle");
        EXPECT_EQ(e.Code(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_NE(e.Message().find(L"Code: 6."), std::wstring::npos) << e.what();
    }
}

TEST(ErrorIdiom, SucceededCallGivesItsResultAndLeavesTheLastErrorAlone) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(plat::Win32Check(42, L"Anything"), 42);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_NO_THROW(plat::StatusCheck(ERROR_SUCCESS, L"RegSetValueExW"));
    try {
        plat::StatusCheck(ERROR_ACCESS_DENIED, L"RegSetValueExW");
        FAIL() << "no error for ERROR_ACCESS_DENIED";
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.Call(), L"RegSetValueExW");
        EXPECT_EQ(e.Code(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
}

TEST(ErrorIdiom, GuardTurnsAnyExceptionIntoTheFailedResult) {
    static_assert(noexcept(plat::GuardCallback<int>(0, [] { return 1; })));
    EXPECT_EQ(plat::GuardCallback<LRESULT>(-1, [] { return LRESULT{7}; }), 7);
    EXPECT_EQ(plat::GuardCallback<BOOL>(FALSE, []() -> BOOL { throw plat::Error(L"x"); }), FALSE);
    EXPECT_EQ(plat::GuardCallback<BOOL>(FALSE, []() -> BOOL { throw std::bad_alloc(); }), FALSE);
    EXPECT_EQ(plat::GuardCallback<INT_PTR>(2, []() -> INT_PTR { throw 3; }), 2);
}

}  // namespace
