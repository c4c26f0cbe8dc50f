#pragma once
// One key of "Service.ini" read or written by its entry in SettingsSchema.h,
// so that no caller spells a section, a key or a default.

#include <windows.h>

#include <string>

#include "platform/IniFile.h"
#include "shared/SettingsSchema.h"

// The value, or "" when the key is missing.
std::wstring ReadText(const plat::IniFile& ini, const Setting& setting);
// A whole number: 0 no, any other yes; missing or unparsable, the default.
bool ReadFlag(const plat::IniFile& ini, const Setting& setting);
// Missing or unparsable, the default; below the least, the least.
DWORD ReadSeconds(const plat::IniFile& ini, const Setting& setting);
// The same for a number of other units.
DWORD ReadNumber(const plat::IniFile& ini, const Setting& setting);

// Why a value given for the key (by /settings or the package) cannot be
// stored as given, in Russian; empty when it can. A value that would read
// back otherwise than written is refused, never bent.
std::wstring SettingValueRefusal(const Setting& setting, const std::wstring& value);

// One key's entry for IniFile::WriteStrings; a flag as 0 or 1.
plat::IniEntry EntryOf(const Setting& setting, const std::wstring& value);
plat::IniEntry EntryOf(const Setting& setting, bool value);

// Raise "Unable to write to <path>" when the write is refused.
void WriteValue(const plat::IniFile& ini, const Setting& setting, const std::wstring& value);
void WriteFlag(const plat::IniFile& ini, const Setting& setting, bool value);
