#include "settings/InstanceForm.h"

#include "settings/ModalForm.h"
#include "settings/SetupGUIUnit.h"

namespace {

using plat::ControlKind;

constexpr int kMargin = 8, kRowHeight = 20, kWidth = 300;

}  // namespace

TInstanceForm::TInstanceForm(std::vector<FolderInstance> instances, ServiceIdentity current, int dpi)
    : instances_(std::move(instances)), current_(std::move(current)), dpi_(dpi) {}

std::wstring TInstanceForm::ChoiceText(const FolderInstance& instance) {
    const std::wstring name = instance.Identity.IsDefault()
                                  ? std::wstring(kServiceBaseName) + L" (по умолчанию)"
                                  : instance.Identity.Instance();
    return name + L" — " + TForm1::StateText(instance.State);
}

void TInstanceForm::Create(HWND owner) {
    owner_ = owner;
    plat::FormLayout layout;
    layout.caption = kCaption;
    layout.clientWidth = kWidth;
    layout.clientHeight = kMargin + static_cast<int>(instances_.size()) * kRowHeight + kMargin + 25 +
                          kMargin;
    layout.dpi = dpi_;
    layout.quitOnClose = false;
    layout.owner = owner;
    layout.escapeCloses = true;
    layout.defaultButton = kChoose;
    if (owner) {
        RECT r{};
        ::GetWindowRect(owner, &r);
        layout.left = r.left + 24;
        layout.top = r.top + 24;
    }
    Form::Create(layout);
}

void TInstanceForm::OnCreate() {
    int top = kMargin;
    size_t current = 0;
    for (size_t i = 0; i < instances_.size(); ++i, top += kRowHeight) {
        if (instances_[i].Identity == current_) current = i;
        Add({ControlKind::RadioButton,
             ChoiceId(i),
             kMargin,
             top,
             kWidth - 2 * kMargin,
             17,
             ChoiceText(instances_[i]),
             L"",
             false,
             true,
             false,
             i == 0,
             nullptr,
             L"",
             {},
             L"",
             false,
             false});
    }
    Find(ChoiceId(current))->SetChecked(true);
    top += kMargin;
    Add({ControlKind::Button,
         kChoose,
         kWidth - kMargin - 75 - 6 - 75,
         top,
         75,
         25,
         L"&Выбрать",
         L"",
         false,
         true,
         false,
         false,
         nullptr,
         L"",
         {},
         L"",
         false,
         false});
    Add({ControlKind::Button,
         kCancel,
         kWidth - kMargin - 75,
         top,
         75,
         25,
         L"&Отменить",
         L"",
         false,
         true,
         false,
         false,
         nullptr,
         L"",
         {},
         L"",
         false,
         false});
}

void TInstanceForm::OnCommand(int id, int code) {
    if (code != BN_CLICKED) return;
    if (id == kCancel) return OnEscape();
    if (id != kChoose) return;
    for (size_t i = 0; i < instances_.size(); ++i)
        if (Find(ChoiceId(i))->Checked()) chosen_ = instances_[i].Identity;
    EndModal(*this, owner_);
}

void TInstanceForm::OnEscape() { EndModal(*this, owner_); }

std::optional<ServiceIdentity> ChooseInstanceDialog(HWND owner, std::vector<FolderInstance> instances,
                                                    const ServiceIdentity& current, int dpi) {
    TInstanceForm form(std::move(instances), current, dpi);
    form.Create(owner);
    RunModal(form, owner);
    return form.Chosen();
}
