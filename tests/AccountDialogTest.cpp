// The settings window's "Учётная запись службы...": what it shows, what it
// hands to the change of account, and what it refuses, driven as a user
// would from a second thread while the dialog runs on this one.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LogonWindows.h"
#include "platform/Text.h"
#include "settings/AccountDialog.h"
#include "settings/AccountDialogIds.h"

using namespace testing_support;

namespace {

// DialogDriver is given this caption as the window to drive. Each test asserts driver.found after
// the dialog has run, so a title that no longer matches is reported there instead of as empty
// texts.
const std::wstring kCaption = L"Учётная запись службы";

struct Driver : DialogDriver {
    explicit Driver(std::function<void(HWND)> act) : DialogDriver(kCaption, std::move(act)) {}
};

// Sent, not posted: the click is handled before this returns, so the enabled states read next
// already belong to the new choice.
void Choose(HWND dialog, int radio) { ::SendMessageW(::GetDlgItem(dialog, radio), BM_CLICK, 0, 0); }

// Presses "Применить": the text of the box that came up over the dialog
// (closed), or empty when the dialog closed instead.
std::wstring PressApply(HWND dialog) {
    ::PostMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    // The click above is posted because SendMessage would not return while the dialog's handler
    // sits in a modal box, and this thread is the one that has to close that box.
    HWND box = nullptr;
    WaitUntil([&] { return !::IsWindow(dialog) || (box = OwnedPopup(dialog)) != nullptr; }, 10000);
    if (!box) return L"";
    // Read while the box still exists; the IDOK posted next destroys it and its controls.
    const std::wstring texts = AllTexts(box);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    // A modal box disables its owner, so the dialog being enabled again means the box is gone and
    // the test may go on using it.
    WaitUntil([&] { return ::IsWindowEnabled(dialog) != FALSE; }, 10000);
    return texts;
}

std::wstring Text(HWND dialog, int id) {
    wchar_t buffer[512] = {};
    ::GetDlgItemTextW(dialog, id, buffer, 512);
    return buffer;
}

// Env's lambdas capture this object by pointer, so it must outlive the dialog. An empty current
// stands for a service that is not installed, an empty refusal for a change that succeeds.
struct Fakes {
    std::optional<ServiceAccount> current = ServiceAccount{};
    std::wstring refusal;
    std::vector<std::wstring> applied;  // "account|password"
    AccountDialogEnvironment Env() {
        AccountDialogEnvironment env;
        env.serviceName = L"Service1C";
        env.current = [this] { return current; };
        env.apply = [this](const std::wstring& account, const std::wstring& password) {
            // Recorded before the refusal is returned, so a refused attempt counts too: the name
            // that does not resolve leaves one entry, the managed name without $ none.
            applied.push_back(account + L"|" + password);
            return refusal;
        };
        return env;
    }
};

}  // namespace

TEST(AccountDialog, EachKindIsAppliedWithThePasswordOnlyAUserHas) {
    struct Case {
        const char* what;
        int radio;
        const wchar_t* name;
        const wchar_t* applied;
    } cases[] = {
        {"a user", IDC_ACCOUNT_USER, L".\\ivanov", L".\\ivanov|пароль"},
        {"a managed account", IDC_ACCOUNT_MANAGED, L"CORP\\svc1c$", L"CORP\\svc1c$|"},
        {"its virtual account", IDC_ACCOUNT_VIRTUAL, L"", L"virtual|"},
        {"LocalSystem", IDC_ACCOUNT_SYSTEM, L"", L"LocalSystem|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fakes fakes;
        fakes.current = ServiceAccount{AccountKind::User, L"CORP\\old"};
        // Starts as "?" because empty is the good result; a driver that never pressed the button
        // would otherwise look like a success.
        std::wstring said = L"?", current;
        bool nameEnabled = false, passwordEnabled = false;
        bool applied = false;
        {
            Driver driver([&](HWND dialog) {
                current = Text(dialog, IDC_ACCOUNT_CURRENT);
                Choose(dialog, c.radio);
                nameEnabled = ::IsWindowEnabled(::GetDlgItem(dialog, IDC_ACCOUNT_NAME)) != FALSE;
                passwordEnabled = ::IsWindowEnabled(::GetDlgItem(dialog, IDC_ACCOUNT_PASSWORD)) != FALSE;
                if (*c.name) SetItemText(dialog, IDC_ACCOUNT_NAME, c.name);
                // Typed for every kind, even where the box is disabled, since setting the text
                // from code does not need it enabled. The expected "CORP\svc1c$|" thus shows that
                // the dialog drops the password, not that none was there.
                SetItemText(dialog, IDC_ACCOUNT_PASSWORD, L"пароль");
                said = PressApply(dialog);
            });
            applied = RunAccountDialog(nullptr, fakes.Env());
            ASSERT_TRUE(driver.found);
        }
        EXPECT_TRUE(applied);
        EXPECT_EQ(said, L"") << plat::ToUtf8(said);
        EXPECT_EQ(fakes.applied, (std::vector<std::wstring>{c.applied}));
        EXPECT_NE(current.find(L"Сейчас: пользователь CORP\\old."), std::wstring::npos)
            << plat::ToUtf8(current);
        EXPECT_EQ(nameEnabled, c.radio == IDC_ACCOUNT_USER || c.radio == IDC_ACCOUNT_MANAGED);
        EXPECT_EQ(passwordEnabled, c.radio == IDC_ACCOUNT_USER);
    }
}

TEST(AccountDialog, ARefusalIsShownAndTheDialogStaysOpen) {
    // Two places can refuse. The change itself answers with a text, after one call to apply; a
    // managed name without its $ is stopped by the dialog before apply is reached, so refusal is
    // left empty and applied is 0.
    struct Case {
        const char* what;
        int radio;
        const wchar_t* name;
        std::wstring refusal;  // what the change answers
        const wchar_t* says;
        size_t applied;
    } cases[] = {
        {"a name that does not resolve", IDC_ACCOUNT_USER, L".\\nobody",
         L"Учётная запись \".\\nobody\" не найдена", L"не найдена", 1},
        {"a managed account without its $", IDC_ACCOUNT_MANAGED, L"CORP\\svc1c", L"",
         L"оканчивается знаком $", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fakes fakes;
        fakes.refusal = c.refusal;
        std::wstring said;
        bool stillOpen = false;
        // Starts true so that the false expected below can come only from RunAccountDialog.
        bool applied = true;
        {
            Driver driver([&](HWND dialog) {
                Choose(dialog, c.radio);
                SetItemText(dialog, IDC_ACCOUNT_NAME, c.name);
                said = PressApply(dialog);
                stillOpen = ::IsWindow(dialog) != FALSE;
            });
            applied = RunAccountDialog(nullptr, fakes.Env());
            ASSERT_TRUE(driver.found);
        }
        EXPECT_FALSE(applied);
        EXPECT_TRUE(stillOpen);
        EXPECT_NE(said.find(c.says), std::wstring::npos) << plat::ToUtf8(said);
        EXPECT_EQ(fakes.applied.size(), c.applied);
    }
}

TEST(AccountDialog, NotInstalledItOnlyShows) {
    Fakes fakes;
    fakes.current.reset();
    std::wstring current;
    bool applyEnabled = true;
    {
        Driver driver([&](HWND dialog) {
            current = Text(dialog, IDC_ACCOUNT_CURRENT);
            // Only the button's state is read and nothing is pressed: with no service there is no
            // account to change, and the dialog must return false.
            applyEnabled = ::IsWindowEnabled(::GetDlgItem(dialog, IDOK)) != FALSE;
        });
        EXPECT_FALSE(RunAccountDialog(nullptr, fakes.Env()));
        ASSERT_TRUE(driver.found);
    }
    EXPECT_FALSE(applyEnabled);
    EXPECT_NE(current.find(L"не установлена"), std::wstring::npos) << plat::ToUtf8(current);
}
