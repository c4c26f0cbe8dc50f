/*
 * Translates between schema entries and the text stored in the settings file. The readers are
 * lenient, replacing or clamping what they cannot use, while SettingValueRefusal is strict and
 * rejects a new value before it is stored. The entry supplies section, key, default and bounds to
 * both sides, so a change there affects reading and checking together.
 */
#include "shared/SettingsFile.h"

#include "shared/CommandLineValue.h"
#include "shared/TimesOfDay.h"

std::wstring ReadText(const plat::IniFile& ini, const Setting& setting) {
    return ini.ReadString(setting.Section, setting.Key, L"");
}

bool ReadFlag(const plat::IniFile& ini, const Setting& setting) {
    return ini.ReadBool(setting.Section, setting.Key, setting.Default != 0);
}

DWORD ReadSeconds(const plat::IniFile& ini, const Setting& setting) { return ReadNumber(ini, setting); }

DWORD ReadNumber(const plat::IniFile& ini, const Setting& setting) {
    int number = 0;
    // The key is read as text so that a missing one, which gives "", goes the same way as an
    // unparsable one. For StopTimeout "abc" gives 180, and "0" is raised to 1 below.
    if (!plat::ParseInt32(ini.ReadString(setting.Section, setting.Key, L""), number))
        number = setting.Default;
    if (number < setting.Least) number = setting.Least;
    if (number > setting.Most) number = setting.Most;
    // The clamping must come before this cast: with a Least of 0, -5 has become 0 here instead of
    // 4294967291.
    return static_cast<DWORD>(number);
}

plat::IniEntry EntryOf(const Setting& setting, const std::wstring& value) {
    return {setting.Section, setting.Key, value};
}

plat::IniEntry EntryOf(const Setting& setting, bool value) {
    return {setting.Section, setting.Key, value ? L"1" : L"0"};
}

void WriteValue(const plat::IniFile& ini, const Setting& setting, const std::wstring& value) {
    ini.WriteString(setting.Section, setting.Key, value);
}

void WriteFlag(const plat::IniFile& ini, const Setting& setting, bool value) {
    ini.WriteBool(setting.Section, setting.Key, value);
}

// The reason a value cannot be stored as given, or empty when it can. A
// value that would read back otherwise than written is refused, never bent.
std::wstring SettingValueRefusal(const Setting& setting, const std::wstring& value) {
    switch (setting.Kind) {
        case SettingKind::Flag:
            // Stricter than ReadFlag, which takes any nonzero number as yes: only the two forms
            // that EntryOf writes are accepted.
            if (value != L"0" && value != L"1") return L"ожидается 0 или 1";
            return {};
        case SettingKind::Seconds:
        case SettingKind::Number: {
            int number = 0;
            bool digits = !value.empty();
            // Only plain digits pass, so a sign or a blank is refused whatever the parser would
            // make of it.
            for (wchar_t c : value) digits = digits && c >= L'0' && c <= L'9';
            // Out of range is an error here, whereas ReadNumber would silently clamp it: 0 for
            // StopTimeout is refused because its Least is 1.
            if (!digits || !plat::ParseInt32(value, number) || number < setting.Least ||
                number > setting.Most)
                return (setting.Kind == SettingKind::Seconds ? L"ожидается целое число секунд от "
                                                             : L"ожидается целое число от ") +
                       std::to_wstring(setting.Least);
            return {};
        }
        case SettingKind::Times:
            // Empty is a list of none; blanks at its ends would not read back.
            if (value.empty()) return {};
            // Blanks inside the list are fine, as the parser trims each item: "03:00, 15:30"
            // passes, " 03:00" does not.
            if (!ParseTimesOfDay(value) || value.front() == L' ' || value.back() == L' ')
                return L"ожидается время ЧЧ:ММ, несколько — через запятую (03:00,15:30)";
            return {};
        case SettingKind::Arguments:
        case SettingKind::Text:
            // The profile functions drop blanks around a value and one pair
            // of quotes: the value would come back otherwise than given.
            if (value.find_first_not_of(L' ') == std::wstring::npos)
                return L"значение состоит только из пробелов";
            if (value.front() == L' ' || value.back() == L' ')
                return L"пробелы в начале или в конце значения не сохранятся";
            // The size test keeps a lone quote, which is both first and last character, from
            // counting as a pair.
            if (value.size() > 1 && value.front() == L'\'' && value.back() == L'\'')
                return L"кавычки вокруг значения не сохранятся";
            if (value.size() > plat::kMaxIniValue)
                return L"длиннее " + std::to_wstring(plat::kMaxIniValue) + L" символов";
            if (setting.Kind == SettingKind::Text) {
                if (!CarriesSafely(value)) return L"кавычки и управляющие символы не допускаются";
                return {};
            }
            // Arguments may contain double quotes, but not at both ends: "a" "b" would lose its
            // outer two and read back as a" "b.
            if (value.size() > 1 && value.front() == L'"' && value.back() == L'"')
                return L"кавычки вокруг значения не сохранятся";
            return AppendedArgumentsRefusal(value);
    }
    return {};
}
