// The guard every action of the package's DLL runs through: a failure that
// escapes an action's body never leaves the DLL, fails the action, and is
// described with its call and error for the installer's log.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "installer/ActionGuard.h"
#include "installer/PropertyValue.h"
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

// The deferred actions' data: fields parted by double quotes, which only the
// last (the client's arguments) may hold.
TEST(PackageActionData, SplitsAtQuotesAndLeavesTheLastWhole) {
    struct Case {
        const wchar_t* data;
        size_t count;
        std::vector<std::wstring> fields;
    };
    const Case cases[] = {
        {L"Trade\"C:\\P\\\"/C\"обмен\" /UC1", 3, {L"Trade", L"C:\\P\\", L"/C\"обмен\" /UC1"}},
        {L"\"C:\\P\\\"\"", 3, {L"", L"C:\\P\\", L"\""}},
        {L"\"C:\\P\\\"Робот\"", 4, {L"", L"C:\\P\\", L"Робот", L""}},
        {L"", 4, {L"", L"", L"", L""}},
        {L"Trade", 3, {L"Trade", L"", L""}},
    };
    for (const Case& c : cases) EXPECT_EQ(package::SplitFields(c.data, c.count), c.fields) << c.count;
}

// CLIENTARGUMENTS as the package has always read it: each quote written \".
TEST(PackageActionData, ArgumentsPropertyReadsBackEscapedQuotes) {
    struct Case {
        const wchar_t* property;
        const wchar_t* value;
        bool ok;
    };
    const Case cases[] = {
        {L"/UC7319", L"/UC7319", true},       {L"/C\\\"обмен\\\"", L"/C\"обмен\"", true},
        {L"/C\"x", L"/C\"x", false},           // an unescaped quote
        {L"D:\\Base\\", L"D:\\Base\\", true},  // backslashes before no quote stay
        {L"a\\\\\\\"b", L"a\\\"b", true},      // three backslashes and a quote
    };
    for (const Case& c : cases) {
        bool ok = true;
        EXPECT_EQ(package::ArgumentsFromProperty(c.property, ok), c.value);
        EXPECT_EQ(ok, c.ok);
    }
}
