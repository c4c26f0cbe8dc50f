#include "shared/SettingsFile.h"

std::wstring ReadText(const plat::IniFile& ini, const SettingSpec& spec) {
    return ini.ReadString(spec.Section, spec.Key, L"");
}

bool ReadFlag(const plat::IniFile& ini, const SettingSpec& spec) {
    return ini.ReadBool(spec.Section, spec.Key, spec.Default != 0);
}

DWORD ReadSeconds(const plat::IniFile& ini, const SettingSpec& spec) {
    int seconds = 0;
    if (!plat::ParseInt32(ini.ReadString(spec.Section, spec.Key, L""), seconds)) seconds = spec.Default;
    if (seconds < spec.Least) seconds = spec.Least;
    if (seconds > spec.Most) seconds = spec.Most;
    return static_cast<DWORD>(seconds);
}

void WriteValue(const plat::IniFile& ini, const SettingSpec& spec, const std::wstring& value) {
    ini.WriteString(spec.Section, spec.Key, value);
}

void WriteFlag(const plat::IniFile& ini, const SettingSpec& spec, bool value) {
    ini.WriteBool(spec.Section, spec.Key, value);
}
