#pragma once
// "Экземпляр службы..." of the settings window's system menu: the folder's
// instances (shared/FolderInstances.h), one choice each with its state; the
// chosen one is the instance the window then shows, saves and controls.

#include <optional>
#include <vector>

#include "settings/ModalForm.h"
#include "shared/FolderInstances.h"

class TInstanceForm : public ModalForm {
public:
    static constexpr int kChoose = kAction;
    static int ChoiceId(size_t index) { return 200 + static_cast<int>(index); }
    static constexpr wchar_t kCaption[] = L"Экземпляр службы";

    TInstanceForm(std::vector<FolderInstance> instances, ServiceIdentity current, int dpi = 0);
    void Create(HWND owner);
    // The instance chosen, once "Выбрать" was pressed.
    const std::optional<ServiceIdentity>& Chosen() const noexcept { return chosen_; }
    // "Trade — Запущен", "Service1C (по умолчанию) — Не установлен!".
    static std::wstring ChoiceText(const FolderInstance& instance);

private:
    void OnCreate() override;
    void OnAction() override;

    std::vector<FolderInstance> instances_;
    ServiceIdentity current_;
    int dpi_;
    std::optional<ServiceIdentity> chosen_;
};

// The dialog, modal over `owner`; the instance chosen, if any.
std::optional<ServiceIdentity> ChooseInstanceDialog(HWND owner, std::vector<FolderInstance> instances,
                                                    const ServiceIdentity& current, int dpi);
