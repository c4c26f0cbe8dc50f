#pragma once
// An INI file over the Windows profile-string functions. The file is opened
// and closed by the system on every single read or write.

#include <string>

namespace plat {

class IniFile {
public:
    explicit IniFile(std::wstring path) : path_(std::move(path)) {}

    const std::wstring& Path() const noexcept { return path_; }

    // The value, cut to 2047 characters, or the default when the key or the
    // file is missing.
    std::wstring ReadString(const std::wstring& section, const std::wstring& key,
                            const std::wstring& fallback) const;
    bool ReadBool(const std::wstring& section, const std::wstring& key, bool fallback) const;

    // Replaces only this key; raises "Unable to write to <path>" when refused.
    void WriteString(const std::wstring& section, const std::wstring& key,
                     const std::wstring& value) const;
    void WriteBool(const std::wstring& section, const std::wstring& key, bool value) const;

    // Creates the file empty with a UTF-16LE byte-order mark when it does not
    // exist yet, so later writes keep every character.
    void CreateUnicodeIfMissing() const;

private:
    std::wstring path_;
};

static constexpr size_t kMaxIniValue = 2047;

// A signed 32-bit integer: optional leading blanks, an optional sign, decimal
// digits or hexadecimal digits after "$", "x", "X", "0x" or "0X". False when
// the text does not parse.
bool ParseInt32(const std::wstring& text, int& value);

}  // namespace plat
