#include "settings/AccountDialog.h"

#include <thread>

#include "platform/Error.h"
#include "platform/Grown.h"
#include "platform/MessagePump.h"
#include "platform/UniqueHandle.h"
#include "settings/AccountDialogIds.h"
#include "shared/LogonStore.h"
#include "shared/ServiceAccountChange.h"

namespace {

constexpr wchar_t kCaption[] = L"Учётная запись службы";

struct State {
    const AccountDialogEnvironment* env = nullptr;
    std::optional<ServiceAccount> current;
    bool applied = false;
};

std::wstring ItemText(HWND dialog, int id) { return plat::WindowText(::GetDlgItem(dialog, id)); }

int Chosen(HWND dialog) {
    for (const int id : {IDC_ACCOUNT_VIRTUAL, IDC_ACCOUNT_MANAGED, IDC_ACCOUNT_USER})
        if (::IsDlgButtonChecked(dialog, id) == BST_CHECKED) return id;
    return IDC_ACCOUNT_SYSTEM;
}

// The name box for the two kinds that are named, the password box for a user.
void ShowChoice(HWND dialog) {
    const int chosen = Chosen(dialog);
    ::EnableWindow(::GetDlgItem(dialog, IDC_ACCOUNT_NAME),
                   chosen == IDC_ACCOUNT_MANAGED || chosen == IDC_ACCOUNT_USER);
    ::EnableWindow(::GetDlgItem(dialog, IDC_ACCOUNT_PASSWORD), chosen == IDC_ACCOUNT_USER);
}

void Init(HWND dialog, State& state) {
    state.current = state.env->current();
    const std::wstring current = state.current
                                     ? L"Сейчас: " + DescribeAccount(*state.current) +
                                           L". Изменение вступит в силу при следующем запуске службы."
                                     : L"Служба " + state.env->serviceName +
                                           L" не установлена: учётную запись можно "
                                           L"выбрать после установки.";
    ::SetDlgItemTextW(dialog, IDC_ACCOUNT_CURRENT, current.c_str());
    const ServiceAccount shown = state.current.value_or(ServiceAccount{});
    const int radio = shown.Kind == AccountKind::Virtual   ? IDC_ACCOUNT_VIRTUAL
                      : shown.Kind == AccountKind::Managed ? IDC_ACCOUNT_MANAGED
                      : shown.Kind == AccountKind::User    ? IDC_ACCOUNT_USER
                                                           : IDC_ACCOUNT_SYSTEM;
    ::CheckRadioButton(dialog, IDC_ACCOUNT_SYSTEM, IDC_ACCOUNT_USER, radio);
    if (shown.Kind == AccountKind::Managed || shown.Kind == AccountKind::User)
        ::SetDlgItemTextW(dialog, IDC_ACCOUNT_NAME, shown.Name.c_str());
    ::EnableWindow(::GetDlgItem(dialog, IDOK), state.current.has_value());
    ShowChoice(dialog);
}

// The change on a thread of its own: a domain's answer to a name may take
// seconds, and the window keeps answering meanwhile (greyed, so that it is
// not asked twice). Empty, or why the account was not applied.
std::wstring ApplyOffTheWindow(HWND dialog, const AccountDialogEnvironment& env,
                               const std::wstring& name, const std::wstring& password) {
    std::wstring refusal;
    plat::UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    plat::Win32Check(done.get(), L"CreateEventW");
    std::thread worker([&] {
        try {
            refusal = env.apply(name, password);
        } catch (const std::exception& e) {
            refusal = L"Учётная запись службы не изменена: " + plat::ErrorText(e);
        }
        ::SetEvent(done.get());
    });
    ::EnableWindow(dialog, FALSE);
    plat::WaitProcessingMessages(done.get());
    worker.join();
    ::EnableWindow(dialog, TRUE);
    return refusal;
}

// Applies what is chosen; false (the dialog stays open) when it is refused.
bool Apply(HWND dialog, State& state) {
    const int chosen = Chosen(dialog);
    const std::wstring name = chosen == IDC_ACCOUNT_SYSTEM    ? L"LocalSystem"
                              : chosen == IDC_ACCOUNT_VIRTUAL ? L"virtual"
                                                              : ItemText(dialog, IDC_ACCOUNT_NAME);
    std::wstring password = chosen == IDC_ACCOUNT_USER ? ItemText(dialog, IDC_ACCOUNT_PASSWORD) : L"";
    std::wstring refusal;
    // A group-managed account's name ends in "$"; a user's does not.
    if (chosen == IDC_ACCOUNT_MANAGED && (name.empty() || name.back() != L'$'))
        refusal = L"Имя управляемой учётной записи оканчивается знаком $: ДОМЕН\\имя$.";
    else if (chosen == IDC_ACCOUNT_USER && !name.empty() && name.back() == L'$')
        refusal = L"Имя со знаком $ на конце - управляемая учётная запись: выберите её.";
    if (refusal.empty()) refusal = ApplyOffTheWindow(dialog, *state.env, name, password);
    WipeSecret(password);
    if (refusal.empty()) return true;
    ::MessageBoxW(dialog, refusal.c_str(), kCaption, MB_OK | MB_ICONWARNING);
    ::SetFocus(::GetDlgItem(dialog, IDC_ACCOUNT_NAME));
    return false;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    INT_PTR handled = FALSE;
    plat::GuardCallback([&] {
        auto* state = reinterpret_cast<State*>(::GetWindowLongPtrW(dialog, DWLP_USER));
        switch (message) {
            case WM_INITDIALOG:
                ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
                Init(dialog, *reinterpret_cast<State*>(lParam));
                handled = TRUE;
                break;
            case WM_COMMAND:
                if (!state) break;
                if (LOWORD(wParam) >= IDC_ACCOUNT_SYSTEM && LOWORD(wParam) <= IDC_ACCOUNT_USER)
                    ShowChoice(dialog);
                if (LOWORD(wParam) == IDOK && Apply(dialog, *state)) {
                    state->applied = true;
                    ::EndDialog(dialog, IDOK);
                }
                if (LOWORD(wParam) == IDCANCEL) ::EndDialog(dialog, IDCANCEL);
                handled = TRUE;
                break;
            default: break;
        }
    });
    return handled;
}

}  // namespace

AccountDialogEnvironment AccountDialogEnvironment::System(const std::wstring& serviceName) {
    AccountDialogEnvironment env;
    env.serviceName = serviceName;
    env.current = [serviceName] { return InstalledAccount(serviceName); };
    env.apply = [serviceName](const std::wstring& account, const std::wstring& password) {
        return ApplyServiceAccount(serviceName, account, password);
    };
    return env;
}

bool RunAccountDialog(HWND owner, const AccountDialogEnvironment& env) {
    State state;
    state.env = &env;
    ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ACCOUNT), owner, DialogProc,
                      reinterpret_cast<LPARAM>(&state));
    return state.applied;
}
