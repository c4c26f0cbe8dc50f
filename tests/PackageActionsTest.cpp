// The guard every action of the package's DLL runs through: a failure that
// escapes an action's body never leaves the DLL, fails the action, and is
// described with its call and error for the installer's log.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "installer/ActionGuard.h"
#include "platform/Error.h"

TEST(PackageActionGuard, AFailureBecomesInstallFailureWithItsCallAndError) {
    // No session (handle 0): the log line goes nowhere, the result stands.
    EXPECT_EQ(package::GuardAction(0, L"Act", [] { return static_cast<UINT>(ERROR_SUCCESS); }),
              static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(package::GuardAction(0, L"Act", [] { return static_cast<UINT>(ERROR_INSTALL_FAILURE); }),
              static_cast<UINT>(ERROR_INSTALL_FAILURE));
    const auto raises = [](auto failure) {
        return package::GuardAction(0, L"Act", [&]() -> UINT { throw failure; });
    };
    EXPECT_EQ(raises(plat::Error::FromCode(L"OpenServiceW", ERROR_ACCESS_DENIED)),
              static_cast<UINT>(ERROR_INSTALL_FAILURE));
    EXPECT_EQ(raises(std::bad_alloc()), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    EXPECT_EQ(raises(42), static_cast<UINT>(ERROR_INSTALL_FAILURE));

    const auto text = [](auto failure) {
        return package::ActionFailureText(L"StopFolderServices", std::make_exception_ptr(failure));
    };
    const std::wstring denied = text(plat::Error::FromCode(L"OpenServiceW", ERROR_ACCESS_DENIED));
    EXPECT_EQ(denied.rfind(L"StopFolderServices: OpenServiceW, ошибка 5: System Error.  Code: 5.", 0),
              0u)
        << denied;
    EXPECT_EQ(denied.find_first_of(L"\r\n"), std::wstring::npos) << "one line";
    EXPECT_EQ(text(plat::Error(L"Служба не остановилась")),
              L"StopFolderServices: Служба не остановилась");
    EXPECT_EQ(text(std::runtime_error("bad")), L"StopFolderServices: bad");
    EXPECT_EQ(text(42), L"StopFolderServices: unknown error");
}
