#include "platform/IniFile.h"

#include <windows.h>

#include <cstdint>

#include "platform/Error.h"
#include "platform/UniqueHandle.h"

namespace plat {

std::wstring IniFile::ReadString(const std::wstring& section, const std::wstring& key,
                                 const std::wstring& fallback) const {
    std::wstring buffer(kMaxIniValue + 1, L'\0');
    const DWORD length =
        ::GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", buffer.data(),
                                   static_cast<DWORD>(buffer.size()), path_.c_str());
    buffer.resize(length < kMaxIniValue ? length : kMaxIniValue);
    return buffer.empty() ? fallback : buffer;
}

bool IniFile::ReadBool(const std::wstring& section, const std::wstring& key, bool fallback) const {
    int value = 0;
    if (!ParseInt32(ReadString(section, key, L""), value)) return fallback;
    return value != 0;
}

void IniFile::WriteString(const std::wstring& section, const std::wstring& key,
                          const std::wstring& value) const {
    if (!::WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), path_.c_str()))
        throw Error(L"Unable to write to " + path_, L"WritePrivateProfileStringW", ::GetLastError());
}

void IniFile::WriteBool(const std::wstring& section, const std::wstring& key, bool value) const {
    WriteString(section, key, value ? L"1" : L"0");
}

void IniFile::CreateUnicodeIfMissing() const {
    // CREATE_NEW: an existing file, whatever its encoding, is left alone.
    UniqueFile file(::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;  // exists already, or cannot be made: the writes will tell
    static const BYTE bom[] = {0xFF, 0xFE};
    DWORD written = 0;
    ::WriteFile(file.get(), bom, sizeof bom, &written, nullptr);
}

namespace {

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

}  // namespace

bool ParseInt32(const std::wstring& text, int& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == L' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && (text[i] == L'$' || text[i] == L'x' || text[i] == L'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) {
        hex = true;
        i += 2;
    }
    if (i == text.size()) return false;  // no digits at all

    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = hex ? HexDigit(text[i]) : (text[i] >= L'0' && text[i] <= L'9' ? text[i] - L'0' : -1);
        if (digit < 0) return false;
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Hexadecimal may use all 32 bits; decimal must stay within signed 32 bits.
        const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
        if (magnitude > limit) return false;
    }
    uint32_t bits = static_cast<uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    value = static_cast<int>(bits);
    return true;
}

}  // namespace plat
