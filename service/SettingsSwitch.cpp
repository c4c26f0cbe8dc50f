#include "service/SettingsSwitch.h"

#include <exception>

#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "shared/CommandLineValue.h"
#include "shared/SettingsFile.h"

namespace {

bool IsSwitch(const std::wstring& arg) { return plat::IsSwitch(arg, L"settings"); }

// The switch takes the package's property names.
const SettingSpec* Find(std::wstring_view name) {
    for (const SettingSpec* s : settings::kAllSettings)
        if (plat::EqualsNoCase(name, s->Property)) return s;
    return nullptr;
}

std::wstring Usage() {
    std::wstring names;
    for (const SettingSpec* s : settings::kAllSettings)
        names += (names.empty() ? L"" : L", ") + std::wstring(s->Property);
    return L"Использование: Service.exe /settings ИМЯ=значение ...; имена: " + names + L".";
}

void Report(plat::NoticeOutlets& outlets, const std::wstring& text) {
    outlets.WriteStandardError(text);
    outlets.WriteEvent(text, plat::NoticeKind::Error);
}

struct Given {
    const SettingSpec* setting;
    std::wstring value;
};

}  // namespace

bool HasSettingsSwitch(const std::vector<std::wstring>& args) {
    for (const std::wstring& arg : args)
        if (IsSwitch(arg)) return true;
    return false;
}

int RunSettingsSwitch(const std::vector<std::wstring>& args, const std::wstring& iniPath,
                      plat::NoticeOutlets& outlets) {
    std::vector<Given> given;
    std::vector<const SettingSpec*> named;
    for (const std::wstring& arg : args) {
        if (IsSwitch(arg)) continue;
        const size_t eq = arg.find(L'=');
        const SettingSpec* setting = eq == std::wstring::npos ? nullptr : Find(arg.substr(0, eq));
        if (!setting) {
            Report(outlets, L"Неизвестный параметр \"" + arg + L"\". " + Usage());
            return 2;
        }
        // Twice, even once empty: which of the two was meant, no one can tell.
        for (const SettingSpec* seen : named) {
            if (seen != setting) continue;
            Report(outlets, L"Параметр " + std::wstring(setting->Property) +
                                L" указан дважды. Service.ini не изменён.");
            return 2;
        }
        named.push_back(setting);
        std::wstring value = arg.substr(eq + 1);
        if (!value.empty() && value.back() == L'|') value.pop_back();
        if (value.empty()) continue;  // not given: the key stays as it is
        const std::wstring why = SettingValueRefusal(*setting, value);
        if (!why.empty()) {
            Report(outlets, L"Параметр " + std::wstring(setting->Property) + L" не записан: " + why +
                                L". Service.ini не изменён.");
            return 2;
        }
        given.push_back({setting, std::move(value)});
    }
    if (given.empty()) return 0;  // nothing to write: no file is made either

    try {
        // All at once, in the file's own encoding where it holds every character.
        std::vector<plat::IniEntry> entries;
        for (const Given& g : given) entries.push_back(EntryOf(*g.setting, g.value));
        plat::IniFile(iniPath).WriteStrings(entries);
    } catch (const std::exception& e) {
        Report(outlets, L"Не удалось записать настройки: " + plat::ErrorText(e));
        return 1;
    }
    return 0;
}
