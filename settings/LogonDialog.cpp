/*
 * Shows the modal logon dialog and turns what was entered into a LogonChange. RunLogonDialog puts
 * a DialogState on its stack and passes its address with the dialog call; DialogProc keeps that
 * address in the window's DWLP_USER slot and reaches the caller's change through it. The change is
 * filled on OK alone, so after a cancel it holds its defaults.
 */
#include "settings/LogonDialog.h"

#include "settings/resource.h"

namespace {

struct DialogState {
    std::wstring user;
    bool passwordStored = false;
    LogonChange* change = nullptr;
    bool restartClient = false;
};

// The reported length leaves out the terminating null, so the buffer gets one more and is then cut
// to the count copied: 5 characters take a buffer of 6 and end as size 5. An empty box gives an
// empty string.
std::wstring ItemText(HWND dialog, int id) {
    const HWND item = ::GetDlgItem(dialog, id);
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(item)) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
    return text;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    // Null until WM_INITDIALOG stores the pointer. Windows sends a dialog some messages before
    // that one, so state must not be used ahead of the switch.
    auto* state = reinterpret_cast<DialogState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG:
            state = reinterpret_cast<DialogState*>(lp);
            ::SetWindowLongPtrW(dialog, DWLP_USER, lp);
            ::SetDlgItemTextW(dialog, IDC_LOGON_USER, state->user.c_str());
            ::SetDlgItemTextW(dialog, IDC_LOGON_STATE,
                              state->passwordStored
                                  ? L"Пароль сохранён; пустое поле оставляет его."
                                  : L"Пароль не сохранён.");
            ::EnableWindow(::GetDlgItem(dialog, IDC_LOGON_CLEAR), state->passwordStored);
            ::CheckDlgButton(dialog, IDC_LOGON_RESTART, state->restartClient ? BST_CHECKED : BST_UNCHECKED);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wp)) {
                case IDC_LOGON_CLEAR: {
                    // A cleared password and a new one exclude each other.
                    const bool clear = ::IsDlgButtonChecked(dialog, IDC_LOGON_CLEAR) == BST_CHECKED;
                    // Emptied as well as disabled, so that text typed earlier cannot reach
                    // NewPassword on OK.
                    if (clear) ::SetDlgItemTextW(dialog, IDC_LOGON_PASSWORD, L"");
                    ::EnableWindow(::GetDlgItem(dialog, IDC_LOGON_PASSWORD), !clear);
                    return TRUE;
                }
                case IDOK: {
                    LogonChange& change = *state->change;
                    change.User = ItemText(dialog, IDC_LOGON_USER);
                    change.NewPassword = ItemText(dialog, IDC_LOGON_PASSWORD);
                    change.RestartClient = ::IsDlgButtonChecked(dialog, IDC_LOGON_RESTART) == BST_CHECKED;
                    if (::IsDlgButtonChecked(dialog, IDC_LOGON_CLEAR) == BST_CHECKED)
                        change.Password = LogonChange::Kind::Clear;
                    else if (!change.NewPassword.empty())
                        change.Password = LogonChange::Kind::Replace;
                    else
                        change.Password = LogonChange::Kind::Keep;
                    // The box's own copy goes too.
                    ::SetDlgItemTextW(dialog, IDC_LOGON_PASSWORD, L"");
                    ::EndDialog(dialog, IDOK);
                    return TRUE;
                }
                case IDCANCEL:
                    ::SetDlgItemTextW(dialog, IDC_LOGON_PASSWORD, L"");
                    ::EndDialog(dialog, IDCANCEL);
                    return TRUE;
                default: break;
            }
            break;
        default: break;
    }
    return FALSE;
}

}  // namespace

bool RunLogonDialog(HWND owner, const std::wstring& user, bool passwordStored, LogonChange& change,
                    bool restartClient) {
    DialogState state{user, passwordStored, &change, restartClient};
    // state has copied user by now, so a caller may pass change.User as user without this reset
    // losing it.
    change = LogonChange{};
    // Returns only once the dialog has closed, so state outlives its use in DialogProc. A dialog
    // that cannot be created gives 0 or -1, hence false.
    return ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_LOGON), owner,
                             DialogProc, reinterpret_cast<LPARAM>(&state)) == IDOK;
}
