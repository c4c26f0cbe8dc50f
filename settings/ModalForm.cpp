#include "settings/ModalForm.h"

#include "platform/MessagePump.h"

void ModalForm::RunModal() {
    if (owner_) ::EnableWindow(owner_, FALSE);
    Show();
    while (Handle()) {
        if (!plat::SleepProcessingMessages(100, 100)) break;  // the program is quitting
    }
    if (owner_) {
        ::EnableWindow(owner_, TRUE);
        ::SetActiveWindow(owner_);
    }
}

void ModalForm::CreateOver(HWND owner, const std::wstring& caption, int clientWidth, int buttonsTop,
                           int dpi) {
    owner_ = owner;
    width_ = clientWidth;
    buttonsTop_ = buttonsTop;
    plat::FormLayout layout;
    layout.caption = caption;
    layout.clientWidth = clientWidth;
    layout.clientHeight = buttonsTop + kButtonHeight + kMargin;
    layout.dpi = dpi;
    layout.quitOnClose = false;
    layout.owner = owner;
    layout.escapeCloses = true;
    layout.defaultButton = kAction;
    if (owner) {
        RECT r{};
        ::GetWindowRect(owner, &r);
        layout.left = r.left + 24;
        layout.top = r.top + 24;
    }
    Form::Create(layout);
}

void ModalForm::AddButtons(const std::wstring& actionText) {
    constexpr int kWidth = 75, kGap = 6;
    plat::ControlLayout button;
    button.kind = plat::ControlKind::Button;
    button.top = buttonsTop_;
    button.width = kWidth;
    button.height = kButtonHeight;
    const struct {
        int id;
        int left;
        std::wstring text;
    } buttons[] = {{kAction, width_ - kMargin - kWidth - kGap - kWidth, actionText},
                   {kCancel, width_ - kMargin - kWidth, L"&Отменить"}};
    for (const auto& b : buttons) {
        button.id = b.id;
        button.left = b.left;
        button.text = b.text;
        Add(button);
    }
}

void ModalForm::End() {
    if (owner_) ::EnableWindow(owner_, TRUE);
    if (Handle()) ::DestroyWindow(Handle());
}

void ModalForm::OnCommand(int id, int code) {
    if (code != BN_CLICKED) return;
    if (id == kAction) OnAction();
    if (id == kCancel) OnEscape();
}
