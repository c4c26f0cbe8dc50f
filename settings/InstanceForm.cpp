#include "settings/InstanceForm.h"

#include "settings/SetupGUIUnit.h"

namespace {

using plat::ControlKind;

constexpr int kRowHeight = 20, kWidth = 300;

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
    CreateOver(owner, kCaption, kWidth,
               kMargin + static_cast<int>(instances_.size()) * kRowHeight + kMargin, dpi_);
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
    AddButtons(L"&Выбрать");
}

void TInstanceForm::OnAction() {
    for (size_t i = 0; i < instances_.size(); ++i)
        if (Find(ChoiceId(i))->Checked()) chosen_ = instances_[i].Identity;
    End();
}

std::optional<ServiceIdentity> ChooseInstanceDialog(HWND owner, std::vector<FolderInstance> instances,
                                                    const ServiceIdentity& current, int dpi) {
    TInstanceForm form(std::move(instances), current, dpi);
    form.Create(owner);
    form.RunModal();
    return form.Chosen();
}
