#pragma once
// An INI file over the Windows profile-string functions. The file is opened
// and closed on every single read or write.
//
// Encodings: the profile functions read UTF-16 and the ANSI code page. A file
// in UTF-8 (with a byte-order mark, or without one when it is valid UTF-8 and
// holds non-ASCII bytes: what Notepad saves) is read here by the same rules
// instead, so its values do not come back garbled. Writes go through the
// profile functions, which keep every character only in a UTF-16LE file:
// ConvertToUnicode makes it one first.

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

    // Makes the file UTF-16LE with a byte-order mark, so later writes keep
    // every character: creates it empty when missing (quietly: the writes
    // report a file that cannot be made), and converts an ANSI or UTF-8 file,
    // keeping every line of it. Raises "Unable to write to <path>" when the
    // file exists and cannot be converted.
    void ConvertToUnicode() const;

private:
    std::wstring path_;
};

static constexpr size_t kMaxIniValue = 2047;

enum class TextEncoding { Utf16Le, Utf16Be, Utf8Bom, Utf8, Ansi };
// How a settings file's bytes are read (see IniFile).
TextEncoding DetectEncoding(const std::string& bytes);
// The bytes as text, in the encoding detected, without a byte-order mark.
std::wstring DecodeText(const std::string& bytes);

// The value of a key in INI text, by the rules of the profile functions:
// section and key names compared without case, blanks around names and
// values dropped, the first of repeated sections or keys taken, one pair of
// matching quotes around a value removed. False when there is no such key.
bool FindIniValue(const std::wstring& text, const std::wstring& section, const std::wstring& key,
                  std::wstring& value);

// A signed 32-bit integer: optional leading blanks, an optional sign, decimal
// digits or hexadecimal digits after "$", "x", "X", "0x" or "0X". False when
// the text does not parse.
bool ParseInt32(const std::wstring& text, int& value);

}  // namespace plat
