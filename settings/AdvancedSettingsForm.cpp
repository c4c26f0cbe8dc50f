#include "settings/AdvancedSettingsForm.h"

#include <cwctype>
#include <exception>
#include <thread>

#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/MessagePump.h"
#include "platform/Paths.h"
#include "platform/UniqueHandle.h"
#include "shared/ServiceOptions.h"
#include "shared/ServiceSettings.h"
#include "shared/SettingsFile.h"
#include "shared/StartOrderCheck.h"

namespace {

using plat::ControlKind;

// The settings window's own keys: its controls edit them.
constexpr const Setting* kWindowOwn[] = {&settings::BasePath, &settings::BinPath, &settings::SQLServ,
                                         &settings::DBServ,   &settings::SQL,     &settings::WMClose};

// Designed at 96 DPI.
constexpr int kRowHeight = 26, kBoxLeft = 235, kBoxWidth = 170, kWidth = 413;

std::wstring Shown(const plat::IniFile& ini, const Setting& setting) {
    switch (setting.Kind) {
        case SettingKind::Flag: return ReadFlag(ini, setting) ? L"1" : L"0";
        case SettingKind::Seconds:
        case SettingKind::Number: return std::to_wstring(ReadNumber(ini, setting));
        case SettingKind::Text:
        case SettingKind::Arguments: break;
    }
    return ReadText(ini, setting);
}

// An underlined letter for each caption: the first of its key that no other
// caption and neither button ("&Сохранить", "&Отменить") has taken.
std::wstring WithMnemonic(const std::wstring& caption, std::wstring& taken) {
    for (size_t i = 0; i < caption.size() && caption[i] != L' ' && caption[i] != L','; ++i) {
        const wchar_t letter = static_cast<wchar_t>(std::towlower(caption[i]));
        if (!std::iswalnum(caption[i]) || taken.find(letter) != std::wstring::npos) continue;
        taken += letter;
        return caption.substr(0, i) + L"&" + caption.substr(i);
    }
    return caption;
}

struct SaveResult {
    size_t field = 0;
    std::wstring refusal;  // of that field
    std::wstring error;    // the write failed
};

}  // namespace

std::vector<const Setting*> AdvancedSettings() {
    std::vector<const Setting*> fields;
    for (const Setting* s : settings::kAllSettings) {
        bool own = false;
        for (const Setting* o : kWindowOwn) own = own || o == s;
        if (!own) fields.push_back(s);
    }
    return fields;
}

std::wstring TAdvancedForm::CaptionOf(const Setting& setting) {
    std::wstring caption = setting.Key;
    if (setting.Kind == SettingKind::Seconds) caption += L", секунд";
    if (setting.Kind == SettingKind::Seconds || setting.Kind == SettingKind::Number)
        caption += L" (по умолчанию " + std::to_wstring(setting.Default) + L")";
    return caption + (setting.Kind == SettingKind::Flag ? L"" : L":");
}

TAdvancedForm::TAdvancedForm(AdvancedSettingsEnvironment env) : env_(std::move(env)) {}

void TAdvancedForm::Create(HWND owner) {
    CreateOver(owner, kCaption, kWidth, kMargin + static_cast<int>(env_.Fields.size()) * kRowHeight,
               env_.Dpi);
}

void TAdvancedForm::OnCreate() {
    const plat::IniFile ini(env_.SettingsPath);
    std::wstring taken = L"со";
    int top = kMargin;
    for (size_t i = 0; i < env_.Fields.size(); ++i, top += kRowHeight) {
        const Setting& s = *env_.Fields[i];
        shown_.push_back(Shown(ini, s));
        const std::wstring caption = CaptionOf(s);
        plat::ControlLayout box;
        box.id = BoxId(i);
        box.hint = s.Meaning;
        if (s.Kind == SettingKind::Flag) {
            box.kind = ControlKind::CheckBox;
            box.left = kMargin;
            box.top = top + 2;
            box.width = kWidth - 2 * kMargin;
            box.height = 17;
            box.text = WithMnemonic(caption, taken);
            box.checked = shown_.back() == L"1";
            Add(box);
            continue;
        }
        plat::ControlLayout label;
        label.kind = ControlKind::Label;
        label.id = CaptionId(i);
        label.left = kMargin;
        label.top = top + 4;
        label.height = 13;
        label.text = WithMnemonic(caption, taken);
        label.mnemonic = true;
        label.hint = s.Meaning;
        Add(label);
        box.kind = ControlKind::Edit;
        box.left = kBoxLeft;
        box.top = top;
        box.width = kBoxWidth;
        box.height = 21;
        box.text = shown_.back();
        box.accessibleName = caption.substr(0, caption.size() - 1);
        Add(box);
    }
    AddButtons(L"&Сохранить");
}

void TAdvancedForm::OnEscape() {
    if (!saving_) End();
}

std::wstring TAdvancedForm::ValueOf(size_t field) {
    plat::Control& box = *Find(BoxId(field));
    if (env_.Fields[field]->Kind == SettingKind::Flag) return box.Checked() ? L"1" : L"0";
    return box.Text();
}

void TAdvancedForm::Refuse(size_t field, const std::wstring& why) {
    const Setting& s = *env_.Fields[field];
    ::MessageBoxW(Handle(),
                  (std::wstring(s.Key) + L" не записан: " + why + L". Service.ini не изменён.").c_str(),
                  kCaption, MB_OK | MB_ICONWARNING);
    const HWND box = Find(BoxId(field))->Handle();
    ::SetFocus(box);
    ::SendMessageW(box, EM_SETSEL, 0, -1);
}

void TAdvancedForm::Save() {
    if (saving_) return;
    std::vector<plat::IniEntry> entries;
    std::vector<size_t> changed;
    for (size_t i = 0; i < env_.Fields.size(); ++i) {
        const std::wstring value = ValueOf(i);
        if (value == shown_[i]) continue;  // left as read: the file keeps it as it is
        const Setting& s = *env_.Fields[i];
        // An emptied text clears the key; every other value must read back as written.
        const bool cleared = value.empty() &&
                             (s.Kind == SettingKind::Text || s.Kind == SettingKind::Arguments);
        if (!cleared) {
            if (const std::wstring why = SettingValueRefusal(s, value); !why.empty())
                return Refuse(i, why);
        }
        entries.push_back(EntryOf(s, value));
        changed.push_back(i);
    }
    if (entries.empty()) return End();

    // The service manager may keep a call waiting for long; the file may be
    // on a slow disk: both off this thread, the dialog answering meanwhile.
    saving_ = true;
    Find(kSave)->SetEnabled(false);
    const plat::UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    plat::Win32Check(done.get(), L"CreateEventW");
    SaveResult result;
    std::thread worker([&, event = done.get()] {
        try {
            for (size_t k = 0; k < changed.size() && result.refusal.empty(); ++k) {
                result.field = changed[k];
                const Setting& s = *env_.Fields[changed[k]];
                if (&s == &settings::DependOnService && !env_.ServiceName.empty())
                    result.refusal = FolderCircularDependencyRefusal(
                        plat::FolderOf(env_.SettingsPath), env_.ServiceName,
                        SplitServiceNames(entries[k].value));
                if (result.refusal.empty())
                    result.refusal = DependencyRefusal(s, entries[k].value, env_.MissingService);
            }
            if (result.refusal.empty()) SettingsIni(env_.SettingsPath).WriteStrings(entries);
        } catch (const std::exception& e) {
            result.error = plat::ErrorText(e);
        }
        ::SetEvent(event);
    });
    plat::WaitProcessingMessages(done.get());
    worker.join();
    saving_ = false;
    if (!Handle()) return;
    Find(kSave)->SetEnabled(true);
    if (!result.refusal.empty()) return Refuse(result.field, result.refusal);
    if (!result.error.empty()) throw plat::Error(L"Не удалось записать настройки: " + result.error);
    for (size_t i : changed) shown_[i] = ValueOf(i);
    saved_ = true;
    End();
}

bool RunAdvancedSettings(HWND owner, AdvancedSettingsEnvironment env) {
    TAdvancedForm form(std::move(env));
    form.Create(owner);
    form.RunModal();
    return form.Saved();
}
