/*
 * Reads a registry value as raw bytes through GrownBytes; the text reader builds on that and
 * checks the type before treating the bytes as characters.
 */
#include "platform/Registry.h"

#include "platform/Grown.h"

namespace plat {

LSTATUS ReadRegistryValue(HKEY key, const wchar_t* name, DWORD& type, std::vector<BYTE>& bytes) {
    return static_cast<LSTATUS>(GrownBytes(bytes, [&](BYTE* buffer, DWORD& size) {
        return static_cast<DWORD>(::RegQueryValueExW(key, name, nullptr, &type, buffer, &size));
    }));
}

bool ReadRegistryText(HKEY key, const wchar_t* name, std::wstring& text, DWORD& type) {
    std::vector<BYTE> bytes;
    if (ReadRegistryValue(key, name, type, bytes) != ERROR_SUCCESS) return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // The division rounds down: 7 stored bytes give 3 characters and the odd last byte is dropped.
    std::wstring stored(bytes.size() / sizeof(wchar_t), L'\0');
    if (!stored.empty()) memcpy(stored.data(), bytes.data(), stored.size() * sizeof(wchar_t));
    while (!stored.empty() && stored.back() == L'\0') stored.pop_back();
    // Set only on success, so a false return leaves `text` untouched, though `type` may have
    // changed.
    text = std::move(stored);
    return true;
}

}  // namespace plat
