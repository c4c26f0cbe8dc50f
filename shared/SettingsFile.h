#pragma once
// One key of "Service.ini" read or written by its entry in SettingsSchema.h,
// so that no caller spells a section, a key or a default.

#include <windows.h>

#include <string>

#include "platform/IniFile.h"
#include "shared/SettingsSchema.h"

// The value, or "" when the key is missing.
std::wstring ReadText(const plat::IniFile& ini, const SettingSpec& spec);
// A whole number: 0 no, any other yes; missing or unparsable, the default.
bool ReadFlag(const plat::IniFile& ini, const SettingSpec& spec);
// Missing or unparsable, the default; below the least, the least.
DWORD ReadSeconds(const plat::IniFile& ini, const SettingSpec& spec);

// Raise "Unable to write to <path>" when the write is refused.
void WriteValue(const plat::IniFile& ini, const SettingSpec& spec, const std::wstring& value);
void WriteFlag(const plat::IniFile& ini, const SettingSpec& spec, bool value);
