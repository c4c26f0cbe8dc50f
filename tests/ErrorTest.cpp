// The error idiom: the check that turns a failed call into plat::Error with
// the call's name and its GetLastError, the guard of OS callbacks, the owners
// and the buffers the system fills.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Grown.h"
#include "platform/UniqueHandle.h"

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

// An owner whose closing call changes the last error, as most do.
struct ClobberingTraits {
    using Type = int;
    static Type Invalid() noexcept { return 0; }
    static void Close(Type) noexcept { ::SetLastError(ERROR_ACCESS_DENIED); }
};

DWORD CodeOf(const std::function<void()>& check) {
    try {
        check();
    } catch (const plat::Error& e) {
        return e.Code();
    }
    return ERROR_SUCCESS;
}

TEST(ErrorIdiom, ConditionalCheckRaisesTheCallsLastErrorEvenWhenAnOwnerClosedBetween) {
    constexpr DWORD kCallsCode = ERROR_FILE_NOT_FOUND;
    bool failed = false;
    {
        plat::UniqueAny<ClobberingTraits> owner(1);
        ::SetLastError(kCallsCode);  // the call failed, then its scope ends
        failed = true;
    }
    EXPECT_EQ(CodeOf([&] { plat::Win32CheckIf(failed, L"Call"); }), kCallsCode);
    EXPECT_EQ(CodeOf([] { plat::Win32CheckIf(false, L"Call"); }), static_cast<DWORD>(ERROR_SUCCESS));

    // A predicate that calls the system itself does not change the code either.
    ::SetLastError(kCallsCode);
    const auto clobbering = [](DWORD n) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return n == 0;
    };
    EXPECT_EQ(CodeOf([&] { plat::Win32CheckIf(DWORD{0}, clobbering, L"Call"); }), kCallsCode);

    try {
        plat::Win32CheckIf(::GetFileAttributesW(L"C:\\no such file here.txt"), INVALID_FILE_ATTRIBUTES,
                           L"GetFileAttributesW");
        FAIL() << "no error for a missing file";
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.Call(), L"GetFileAttributesW");
        EXPECT_EQ(e.Code(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
}

TEST(ErrorIdiom, ConditionalCheckGivesTheResultThatIsNotAFailure) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(plat::Win32CheckIf(DWORD{5}, WAIT_FAILED, L"Wait"), DWORD{5});
    EXPECT_EQ(plat::Win32CheckIf(
                  7, [](int n) { return n < 0; }, L"Count"),
              7);
    EXPECT_EQ(CodeOf([] {
                  plat::Win32CheckIf(
                      -1, [](int n) { return n < 0; }, L"Count");
              }),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(ErrorIdiom, VoidGuardSwallowsWhatTheBodyThrows) {
    static_assert(noexcept(plat::GuardCallback([] {})));
    int ran = 0;
    plat::GuardCallback([&] { ++ran; });
    plat::GuardCallback([&] {
        ++ran;
        throw std::runtime_error("x");
    });
    EXPECT_EQ(ran, 2);
}

TEST(ErrorIdiom, LocalOwnerFreesWhatTheSystemAllocatedAsItsOwnType) {
    plat::UniqueLocal<wchar_t> text;
    DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(L"one"), reinterpret_cast<DWORD_PTR>(L"two")};
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
        L"%1!s! and %2!s!", 0, 0, reinterpret_cast<wchar_t*>(text.put()), 0,
        reinterpret_cast<va_list*>(args));
    ASSERT_TRUE(text) << ::GetLastError();
    EXPECT_EQ(std::wstring(text.get(), length), L"one and two");

    plat::UniqueLocal<void> block(::LocalAlloc(LMEM_FIXED, 16));
    EXPECT_TRUE(block);
    block.reset();
    EXPECT_FALSE(block);
}

// The three answers a text-filling call gives when the room is too small.
enum class TooSmall { GivesSize, GivesNeeded, GivesWhatFitted };

TEST(GrownBuffers, TextGrowsOverSeveralRoundsForEachShapeOfCall) {
    const std::wstring full(1000, L'x');
    for (TooSmall shape : {TooSmall::GivesSize, TooSmall::GivesNeeded, TooSmall::GivesWhatFitted}) {
        int rounds = 0;
        const std::wstring got = plat::GrownText(
            [&](wchar_t* buffer, DWORD size) -> DWORD {
                ++rounds;
                if (full.size() < size) {
                    full.copy(buffer, full.size());
                    buffer[full.size()] = L'\0';
                    return static_cast<DWORD>(full.size());
                }
                full.copy(buffer, size - 1);
                buffer[size - 1] = L'\0';
                switch (shape) {
                    case TooSmall::GivesSize: return size;
                    case TooSmall::GivesNeeded: return static_cast<DWORD>(full.size() + 1);
                    case TooSmall::GivesWhatFitted: return size - 1;
                }
                return 0;
            },
            8);
        EXPECT_EQ(got, full) << static_cast<int>(shape);
        EXPECT_GE(rounds, 2) << static_cast<int>(shape);
    }

    // A text of exactly the room less one is complete after one more look.
    const std::wstring seven(7, L'y');
    EXPECT_EQ(plat::GrownText(
                  [&](wchar_t* buffer, DWORD size) -> DWORD {
                      const size_t n = seven.size() < size ? seven.size() : size - 1;
                      seven.copy(buffer, n);
                      return static_cast<DWORD>(n);
                  },
                  8),
              seven);
}

TEST(GrownBuffers, TextOfACallThatGivesItsCodeGrowsUntilItFits) {
    // MsiGetPropertyW's way: the characters it needs, without the terminator.
    const std::wstring full(300, L'z');
    int rounds = 0;
    std::wstring got = L"old";
    const auto property = [&](wchar_t* buffer, DWORD& size) -> DWORD {
        ++rounds;
        if (size <= full.size()) {
            size = static_cast<DWORD>(full.size());
            return ERROR_MORE_DATA;
        }
        full.copy(buffer, full.size());
        size = static_cast<DWORD>(full.size());
        return ERROR_SUCCESS;
    };
    EXPECT_EQ(plat::GrownText(got, property, 4), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(got, full);
    EXPECT_EQ(rounds, 2);

    got = L"old";
    EXPECT_EQ(plat::GrownText(got, [](wchar_t*, DWORD&) -> DWORD { return ERROR_INVALID_HANDLE; }),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(got, L"old");
}

TEST(GrownBuffers, FailedTextCallGivesNothingOrItsError) {
    EXPECT_EQ(plat::GrownText([](wchar_t*, DWORD) -> DWORD { return 0; }), L"");
    const DWORD code = CodeOf([] {
        plat::GrownText([](wchar_t*, DWORD) -> DWORD {
            ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return plat::Win32Check(DWORD{0}, L"GetWindowTextW");
        });
    });
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(GrownBuffers, BytesGrowWhileTheCallAsksForMore) {
    // Data that grows between the rounds (a list of services), and a call
    // that says "more" without saying how much.
    struct Case {
        DWORD code;
        bool saysHowMuch;
    };
    for (const Case c : {Case{ERROR_INSUFFICIENT_BUFFER, true}, Case{ERROR_MORE_DATA, true},
                         Case{ERROR_MORE_DATA, false}}) {
        size_t have = 100;
        int rounds = 0;
        std::vector<BYTE> bytes;
        const DWORD result = plat::GrownBytes(
            bytes,
            [&](BYTE* buffer, DWORD& size) -> DWORD {
                ++rounds;
                if (size < have) {
                    if (c.saysHowMuch) size = static_cast<DWORD>(have);
                    if (rounds < 3) have += 10;
                    return c.code;
                }
                for (size_t i = 0; i < have; ++i) buffer[i] = static_cast<BYTE>(i);
                size = static_cast<DWORD>(have);
                return ERROR_SUCCESS;
            },
            16);
        EXPECT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS)) << c.code;
        EXPECT_EQ(bytes.size(), have) << c.code;
        EXPECT_EQ(bytes.back(), static_cast<BYTE>(have - 1)) << c.code;
        EXPECT_GE(rounds, 3) << c.code;
    }

    std::vector<BYTE> bytes(5);
    EXPECT_EQ(plat::GrownBytes(bytes, [](BYTE*, DWORD&) -> DWORD { return ERROR_ACCESS_DENIED; }),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(bytes.empty());
}

TEST(GrownBuffers, BytesOfARealCallThatNeedsMoreRoom) {
    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    const plat::UniqueHandle owned(token);
    std::vector<BYTE> bytes;
    const DWORD code = plat::GrownBytes(
        bytes,
        [&](BYTE* buffer, DWORD& size) -> DWORD {
            DWORD needed = 0;
            if (!::GetTokenInformation(token, TokenUser, buffer, size, &needed)) {
                const DWORD error = ::GetLastError();
                size = needed;
                return error;
            }
            return ERROR_SUCCESS;
        },
        1);
    ASSERT_EQ(code, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(::IsValidSid(reinterpret_cast<TOKEN_USER*>(bytes.data())->User.Sid));
}

}  // namespace
