#include "shared/LogonDialog.h"

#include "shared/LogonDialogIds.h"
#include "shared/LogonStore.h"
#include "shared/LogonValueCheck.h"
#include "platform/Error.h"
#include "platform/Grown.h"

namespace {

constexpr wchar_t kCaption[] = L"Вход в информационную базу";

struct DialogState {
    std::wstring user;
    bool passwordStored = false;
    bool restartClient = false;
    // Asked for the logon switch: the user is fixed, the password always set.
    bool forSwitch = false;
    // Both entry points set this before Run; Confirm dereferences it without a test.
    LogonChange* change = nullptr;
};

std::wstring ItemText(HWND dialog, int id) { return plat::WindowText(::GetDlgItem(dialog, id)); }

void Init(HWND dialog, const DialogState& state) {
    ::SetDlgItemTextW(dialog, IDC_LOGON_USER, state.user.c_str());
    if (state.forSwitch) {
        ::SendDlgItemMessageW(dialog, IDC_LOGON_USER, EM_SETREADONLY, TRUE, 0);
        ::SetDlgItemTextW(dialog, IDC_LOGON_STATE, L"Пустое поле сохраняет пустой пароль.");
        // Not the switch's business: it sets the logon only.
        ::ShowWindow(::GetDlgItem(dialog, IDC_LOGON_CLEAR), SW_HIDE);
        ::ShowWindow(::GetDlgItem(dialog, IDC_LOGON_RESTART), SW_HIDE);
        ::SetFocus(::GetDlgItem(dialog, IDC_LOGON_PASSWORD));
        // No window of the program's owns it: it comes to the front itself.
        ::SetForegroundWindow(dialog);
        // The stored-password text and the checkbox states below belong to the settings mode only.
        return;
    }
    ::SetDlgItemTextW(
        dialog, IDC_LOGON_STATE,
        state.passwordStored ? L"Пароль сохранён; пустое поле оставляет его." : L"Пароль не сохранён.");
    ::EnableWindow(::GetDlgItem(dialog, IDC_LOGON_CLEAR), state.passwordStored);
    ::CheckDlgButton(dialog, IDC_LOGON_RESTART, state.restartClient ? BST_CHECKED : BST_UNCHECKED);
}

// Says why a value cannot be used and puts the caret in its box; false then.
bool Acceptable(HWND dialog, int id, LogonField field, const std::wstring& value) {
    const std::wstring refusal = LogonValueRefusal(field, value);
    if (refusal.empty()) return true;
    ::MessageBoxW(dialog, refusal.c_str(), kCaption, MB_OK | MB_ICONWARNING);
    // Selecting from 0 to -1 takes the whole text, so typing replaces the refused value.
    const HWND box = ::GetDlgItem(dialog, id);
    ::SetFocus(box);
    ::SendMessageW(box, EM_SETSEL, 0, -1);
    return false;
}

// Reads the boxes into the change; false (the dialog stays open) when a value
// is refused.
bool Confirm(HWND dialog, DialogState& state) {
    LogonChange& change = *state.change;
    change.User = ItemText(dialog, IDC_LOGON_USER);
    change.NewPassword = ItemText(dialog, IDC_LOGON_PASSWORD);
    change.RestartClient = ::IsDlgButtonChecked(dialog, IDC_LOGON_RESTART) == BST_CHECKED;
    // The order matters. The switch's mode comes first, so an empty box there still means Replace;
    // otherwise a checked clear box wins over any text, and only then does an empty box mean Keep.
    if (state.forSwitch)
        change.Password = LogonChange::Kind::Replace;
    else if (::IsDlgButtonChecked(dialog, IDC_LOGON_CLEAR) == BST_CHECKED)
        change.Password = LogonChange::Kind::Clear;
    else if (!change.NewPassword.empty())
        change.Password = LogonChange::Kind::Replace;
    else
        change.Password = LogonChange::Kind::Keep;
    const bool checkPassword = change.Password == LogonChange::Kind::Replace;
    // The user is checked first and a refusal stops there, so one press of OK shows at most one
    // message. Under Keep and Clear there is no new password to check.
    const bool fit = Acceptable(dialog, IDC_LOGON_USER, LogonField::User, change.User) &&
                     (!checkPassword ||
                      Acceptable(dialog, IDC_LOGON_PASSWORD, LogonField::Password, change.NewPassword));
    // The dialog stays open and the next OK reads the box again, so this copy need not outlive the
    // refusal.
    if (!fit) WipeSecret(change.NewPassword);
    return fit;
}

INT_PTR DialogMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);

// A failure inside closes nothing: the dialog stays, as after a refused value.
INT_PTR CALLBACK DialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    return plat::GuardCallback<INT_PTR>(FALSE, [&] { return DialogMessage(dialog, msg, wp, lp); });
}

INT_PTR DialogMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    // Null until WM_INITDIALOG stores it: a dialog gets messages such as WM_SETFONT earlier, and
    // those fall through to FALSE without touching it.
    auto* state = reinterpret_cast<DialogState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG:
            state = reinterpret_cast<DialogState*>(lp);
            ::SetWindowLongPtrW(dialog, DWLP_USER, lp);
            Init(dialog, *state);
            // The switch's dialog put the focus in the password box itself.
            return state->forSwitch ? FALSE : TRUE;
        case WM_COMMAND:
            switch (LOWORD(wp)) {
                case IDC_LOGON_CLEAR: {
                    // A cleared password and a new one exclude each other.
                    const bool clear = ::IsDlgButtonChecked(dialog, IDC_LOGON_CLEAR) == BST_CHECKED;
                    if (clear) ::SetDlgItemTextW(dialog, IDC_LOGON_PASSWORD, L"");
                    ::EnableWindow(::GetDlgItem(dialog, IDC_LOGON_PASSWORD), !clear);
                    return TRUE;
                }
                case IDOK:
                    // TRUE here only marks the command as handled; without EndDialog the window
                    // remains open for a correction.
                    if (!Confirm(dialog, *state)) return TRUE;
                    // The box's own copy goes too.
                    ::SetDlgItemTextW(dialog, IDC_LOGON_PASSWORD, L"");
                    ::EndDialog(dialog, IDOK);
                    return TRUE;
                // Esc arrives here as well. The change may still hold the user name from an
                // earlier refused OK.
                case IDCANCEL:
                    ::SetDlgItemTextW(dialog, IDC_LOGON_PASSWORD, L"");
                    ::EndDialog(dialog, IDCANCEL);
                    return TRUE;
                default: break;
            }
            break;
        default: break;
    }
    // FALSE leaves the message to the dialog manager's default handling.
    return FALSE;
}

bool Run(HWND owner, DialogState& state) {
    // Blocks until EndDialog, which keeps the caller's state alive for as long as the window uses
    // it. A dialog that cannot be created returns 0 or -1, neither of which is IDOK, so failure
    // reads as not confirmed.
    return ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_LOGON), owner, DialogProc,
                             reinterpret_cast<LPARAM>(&state)) == IDOK;
}

}  // namespace

bool RunLogonDialog(HWND owner, const std::wstring& user, bool passwordStored, LogonChange& change,
                    bool restartClient) {
    // Results of an earlier use must not show through when the user cancels.
    change = LogonChange{};
    DialogState state{user, passwordStored, restartClient, false, &change};
    return Run(owner, state);
}

bool AskLogonPassword(HWND owner, const std::wstring& user, std::wstring& password) {
    LogonChange change;
    DialogState state{user, false, false, true, &change};
    const bool confirmed = Run(owner, state);
    // Wiped on either outcome: cancelling leaves the caller's password empty, not as it was.
    WipeSecret(password);
    if (confirmed) password.swap(change.NewPassword);
    WipeSecret(change.NewPassword);
    return confirmed;
}
