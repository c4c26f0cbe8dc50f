#pragma once
// Values read from the registry, whatever their size.

#include <windows.h>

#include <string>
#include <vector>

namespace plat {

// A value as stored: its type and bytes. ERROR_SUCCESS or the registry's code.
LSTATUS ReadRegistryValue(HKEY key, const wchar_t* name, DWORD& type, std::vector<BYTE>& bytes);

// A string value (REG_SZ, or REG_EXPAND_SZ as stored) without its trailing
// NULs, and its type; false when it is missing or of another type.
bool ReadRegistryText(HKEY key, const wchar_t* name, std::wstring& text, DWORD& type);

}  // namespace plat
