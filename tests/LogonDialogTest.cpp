// The infobase logon dialog of both programs, driven as a user would from a
// second thread: what it refuses and why, and the form the /logon switch uses.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "LogonWindows.h"
#include "platform/Text.h"
#include "shared/LogonDialog.h"
#include "shared/LogonDialogIds.h"

using namespace testing_support;

namespace {

// The tests open the dialog on their own thread, where the call returns only once the dialog is
// closed, so a Driver must be started first to find the window by this caption and act in it. The
// driver's callback fills the fields, presses the buttons and copies what it sees into the test's
// locals. Those locals are checked only after the Driver's destructor has joined its thread.
// Several start with values that fail the checks, so a callback that never ran cannot pass
// unnoticed.
const std::wstring kCaption = L"Вход в информационную базу";

struct Driver : DialogDriver {
    explicit Driver(std::function<void(HWND)> act) : DialogDriver(kCaption, std::move(act)) {}
};

// Presses "Сохранить" and, if a box comes up over the dialog, gives its text
// and closes it; empty when the dialog closed instead.
std::wstring PressSave(HWND dialog) {
    ::PostMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    HWND box = nullptr;
    // The click above is posted because a sent one would not return while a modal box was up, and
    // the box could then not be read from here. Whichever comes first ends the wait: the dialog
    // gone or a box over it.
    WaitUntil([&] { return !::IsWindow(dialog) || (box = OwnedPopup(dialog)) != nullptr; }, 10000);
    if (!box) return L"";
    const std::wstring texts = AllTexts(box);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    // A modal box disables its owner, so an enabled dialog means the box is gone and the next
    // input will be accepted.
    WaitUntil([&] { return ::IsWindowEnabled(dialog) != FALSE; }, 10000);
    return texts;
}

}  // namespace

TEST(LogonDialog, RefusesWhatTheClientsCommandLineCouldNotCarryAndSaysWhy) {
    struct Case {
        const char* name;
        std::wstring user, password;
        const wchar_t* says;
    } cases[] = {
        {"user ending in a backslash", L"DOMAIN\\", L"",
         L"Имя пользователя не может оканчиваться обратной косой"},
        {"user with a quote", L"Ad\"min", L"", L"Имя пользователя не может содержать кавычки"},
        {"password ending in a backslash", L"ServiceAdmin", L"pass\\",
         L"Пароль не может оканчиваться обратной косой"},
        {"password with a quote", L"ServiceAdmin", L"pa\"ss", L"Пароль не может содержать кавычки"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring refusal, passwordAfter = L"?";
        bool stillOpen = false;
        LogonChange change;
        bool confirmed = false;
        {
            Driver driver([&](HWND d) {
                SetItemText(d, IDC_LOGON_USER, c.user);
                TypeInto(::GetDlgItem(d, IDC_LOGON_PASSWORD), c.password);
                refusal = PressSave(d);
                stillOpen = ::IsWindow(d) != FALSE;
                passwordAfter = TextOf(::GetDlgItem(d, IDC_LOGON_PASSWORD));
                // Mended, it saves.
                SetItemText(d, IDC_LOGON_USER, L"DOMAIN\\user");
                TypeInto(::GetDlgItem(d, IDC_LOGON_PASSWORD), L"pa\\ss");
                PressSave(d);
            });
            confirmed = RunLogonDialog(nullptr, L"ServiceAdmin", true, change);
        }
        EXPECT_NE(refusal.find(c.says), std::wstring::npos) << plat::ToUtf8(refusal);
        EXPECT_EQ(refusal.find(L"pass"), std::wstring::npos) << "the password is never shown";
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(passwordAfter, c.password) << "what was typed is kept to be mended";
        ASSERT_TRUE(confirmed);
        EXPECT_EQ(change.User, L"DOMAIN\\user");
        EXPECT_EQ(change.Password, LogonChange::Kind::Replace);
        EXPECT_EQ(change.NewPassword, L"pa\\ss");
    }
}

TEST(LogonDialog, KeepingTheStoredPasswordChecksOnlyTheUser) {
    LogonChange change;
    std::wstring refusal = L"?";
    bool confirmed = false;
    {
        // Nothing is typed, so the password field is left as the dialog opened it and the result
        // must be Keep, not Replace.
        Driver driver([&](HWND d) { refusal = PressSave(d); });
        confirmed = RunLogonDialog(nullptr, L"ServiceAdmin", true, change);
    }
    EXPECT_EQ(refusal, L"");
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(change.Password, LogonChange::Kind::Keep);
}

TEST(LogonDialog, TheSwitchsFormFixesTheUserAndSetsThePasswordAsTyped) {
    struct Case {
        const char* name;
        std::wstring typed;
        bool save;
        bool confirmed;
        std::wstring password;
    } cases[] = {
        {"typed", L"секрет", true, true, L"секрет"},
        {"empty: an empty password", L"", true, true, L""},
        {"cancelled", L"секрет", false, false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring user, state;
        LONG userStyle = 0, passwordStyle = 0;
        // Both start as true, the opposite of what is expected, so the checks need a real reading
        // of the controls.
        bool clearShown = true, restartShown = true;
        // Neither the empty nor the cancelled case may leave this text behind: both expect an
        // empty string, and only the returned flag tells them apart.
        std::wstring password = L"left over";
        bool confirmed = false;
        {
            Driver driver([&](HWND d) {
                user = TextOf(::GetDlgItem(d, IDC_LOGON_USER));
                state = TextOf(::GetDlgItem(d, IDC_LOGON_STATE));
                userStyle = ::GetWindowLongW(::GetDlgItem(d, IDC_LOGON_USER), GWL_STYLE);
                passwordStyle = ::GetWindowLongW(::GetDlgItem(d, IDC_LOGON_PASSWORD), GWL_STYLE);
                clearShown = IsShown(::GetDlgItem(d, IDC_LOGON_CLEAR));
                restartShown = IsShown(::GetDlgItem(d, IDC_LOGON_RESTART));
                TypeInto(::GetDlgItem(d, IDC_LOGON_PASSWORD), c.typed);
                if (c.save)
                    PressSave(d);
                else
                    ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
            });
            confirmed = AskLogonPassword(nullptr, L"Регламент", password);
        }
        EXPECT_EQ(user, L"Регламент");
        EXPECT_TRUE(userStyle & ES_READONLY);
        EXPECT_TRUE(passwordStyle & ES_PASSWORD);
        EXPECT_FALSE(clearShown);
        EXPECT_FALSE(restartShown);
        EXPECT_EQ(state, L"Пустое поле сохраняет пустой пароль.");
        EXPECT_EQ(confirmed, c.confirmed);
        EXPECT_EQ(password, c.password);
    }
}

TEST(LogonDialog, ShowsTheStoredUserAndWhetherAPasswordIsStoredNeverThePassword) {
    struct Case {
        const char* name;
        std::wstring user;
        bool stored;
        const wchar_t* state;
        bool clearEnabled;
    };
    const Case cases[] = {
        {"a user with a stored password", L"ServiceAdmin", true,
         L"Пароль сохранён; пустое поле оставляет его.", true},
        {"a user without one", L"Регламент", false, L"Пароль не сохранён.", false},
        {"nothing stored yet", L"", false, L"Пароль не сохранён.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring user, password = L"?", state;
        bool clearEnabled = !c.clearEnabled;
        {
            Driver driver([&](HWND d) {
                user = TextOf(::GetDlgItem(d, IDC_LOGON_USER));
                password = TextOf(::GetDlgItem(d, IDC_LOGON_PASSWORD));
                state = TextOf(::GetDlgItem(d, IDC_LOGON_STATE));
                clearEnabled = ::IsWindowEnabled(::GetDlgItem(d, IDC_LOGON_CLEAR)) != FALSE;
            });
            LogonChange change;
            EXPECT_FALSE(RunLogonDialog(nullptr, c.user, c.stored, change));
        }
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, L"") << "the password is never shown";
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(clearEnabled, c.clearEnabled);
    }
}
