#pragma once
// "Дополнительно..." of the settings window's system menu: every key of
// Service.ini beyond the window's own, each field made from its entry in
// shared/SettingsSchema.h (a flag a check box, any other kind an edit box; its
// default in the caption, its meaning as the tooltip), so a new key shows up
// here with no code of its own. Saving checks every changed value as
// "Service.exe /settings" does (shared/SettingRefusal.h) and writes only what
// changed; the check that asks the service manager and the write run on a
// thread of their own while the dialog answers messages.

#include <windows.h>

#include <string>
#include <vector>

#include "settings/ModalForm.h"
#include "shared/SettingRefusal.h"
#include "shared/SettingsSchema.h"

// The keys beyond the settings window's own, in the file's order.
std::vector<const Setting*> AdvancedSettings();

struct AdvancedSettingsEnvironment {
    std::wstring SettingsPath;
    std::vector<const Setting*> Fields = AdvancedSettings();
    MissingServiceLookup MissingService = SystemMissingServiceLookup();
    // Whose settings these are: a DependOnService that names it, or closes a
    // circle through the folder's instances, is refused as /settings refuses it.
    std::wstring ServiceName;
    int Dpi = 0;  // 0: the screen's
};

class TAdvancedForm : public ModalForm {
public:
    static constexpr int kSave = kAction;
    // Field i: its caption (a flag has none of its own) and its box.
    static int CaptionId(size_t field) { return 200 + static_cast<int>(field) * 2; }
    static int BoxId(size_t field) { return 201 + static_cast<int>(field) * 2; }
    static constexpr wchar_t kCaption[] = L"Дополнительные настройки";

    explicit TAdvancedForm(AdvancedSettingsEnvironment env);
    // Created hidden, owned by `owner`; Show shows it.
    void Create(HWND owner);
    bool Saved() const noexcept { return saved_; }
    // "Service.ini" read at creation, the caption text of a field.
    static std::wstring CaptionOf(const Setting& setting);

private:
    void OnCreate() override;
    void OnAction() override { Save(); }
    void OnEscape() override;
    void Save();
    // The box's value as it would be written ("0"/"1" for a flag).
    std::wstring ValueOf(size_t field);
    // Says why and puts the caret into the field's box.
    void Refuse(size_t field, const std::wstring& why);

    AdvancedSettingsEnvironment env_;
    std::vector<std::wstring> shown_;  // as read, per field
    bool saving_ = false;
    bool saved_ = false;
};

// The dialog, modal: the owner disabled until it is closed. True when saved.
bool RunAdvancedSettings(HWND owner, AdvancedSettingsEnvironment env);
