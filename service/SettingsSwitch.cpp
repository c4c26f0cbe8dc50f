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

// The reason a value cannot be stored as given, or empty when it can. A
// value that would read back otherwise than written is refused, never bent.
std::wstring Unfit(const SettingSpec& setting, const std::wstring& value) {
    switch (setting.Kind) {
        case SettingKind::Flag:
            if (value != L"0" && value != L"1") return L"ожидается 0 или 1";
            return {};
        case SettingKind::Seconds: {
            int seconds = 0;
            bool digits = !value.empty();
            for (wchar_t c : value) digits = digits && c >= L'0' && c <= L'9';
            if (!digits || !plat::ParseInt32(value, seconds) || seconds < setting.Least ||
                seconds > setting.Most)
                return L"ожидается целое число секунд от " + std::to_wstring(setting.Least);
            return {};
        }
        case SettingKind::Text:
            if (value.size() > plat::kMaxIniValue)
                return L"длиннее " + std::to_wstring(plat::kMaxIniValue) + L" символов";
            if (!CarriesSafely(value)) return L"кавычки и управляющие символы не допускаются";
            return {};
    }
    return {};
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
    for (const std::wstring& arg : args) {
        if (IsSwitch(arg)) continue;
        const size_t eq = arg.find(L'=');
        const SettingSpec* setting = eq == std::wstring::npos ? nullptr : Find(arg.substr(0, eq));
        if (!setting) {
            Report(outlets, L"Неизвестный параметр \"" + arg + L"\". " + Usage());
            return 2;
        }
        std::wstring value = arg.substr(eq + 1);
        if (!value.empty() && value.back() == L'|') value.pop_back();
        if (value.empty()) continue;  // not given: the key stays as it is
        const std::wstring why = Unfit(*setting, value);
        if (!why.empty()) {
            Report(outlets, L"Параметр " + std::wstring(setting->Property) + L" не записан: " + why +
                                L". Service.ini не изменён.");
            return 2;
        }
        given.push_back({setting, std::move(value)});
    }
    if (given.empty()) return 0;  // nothing to write: no file is made either

    try {
        const plat::IniFile ini(iniPath);
        // The file is made UTF-16LE first, as the settings window does, so no
        // character outside the ANSI code page is lost.
        ini.ConvertToUnicode();
        for (const Given& g : given) WriteValue(ini, *g.setting, g.value);
    } catch (const std::exception& e) {
        Report(outlets, L"Не удалось записать настройки: " + plat::ErrorText(e));
        return 1;
    }
    return 0;
}
