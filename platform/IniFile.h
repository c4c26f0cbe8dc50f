#pragma once
// An INI file over the Windows profile-string functions. The file is opened
// and closed on every single read or write.
//
// Encodings: the profile functions read UTF-16 and the ANSI code page. A file
// in UTF-8 (with a byte-order mark, or without one when it is valid UTF-8 and
// holds non-ASCII bytes: what Notepad saves) is read here by the same rules
// instead, so its values do not come back garbled.
//
// Writes edit the text as the profile functions would (the first section and
// key of the name, compared without case; a missing key goes at the end of its
// section, a missing section at the end of the file) and replace the file as a
// whole: a reader, the service at its start among them, finds either the old
// file or the new one, never a file held or half written. The file keeps its
// encoding: an ANSI file stays ANSI while every character fits the code page
// (batch tools read it as single-byte text); a UTF-8 file, an ANSI file that
// would lose a character, and a new file become UTF-16LE with a byte-order
// mark, which keeps every character.

#include <string>
#include <vector>

namespace plat {

struct IniEntry {
    std::wstring section;
    std::wstring key;
    std::wstring value;
};

struct IniPair {
    std::wstring key;
    std::wstring value;
};

class IniFile {
public:
    explicit IniFile(std::wstring path) : path_(std::move(path)) {}
    // Every write gives the file this security descriptor (SDDL), where a
    // file that may hold a secret must not inherit its folder's readers.
    IniFile(std::wstring path, std::wstring sddl) : path_(std::move(path)), sddl_(std::move(sddl)) {}

    const std::wstring& Path() const noexcept { return path_; }
    const std::wstring& Security() const noexcept { return sddl_; }

    // The value, cut to 2047 characters, or the default when the key or the
    // file is missing.
    std::wstring ReadString(const std::wstring& section, const std::wstring& key,
                            const std::wstring& fallback) const;
    bool ReadBool(const std::wstring& section, const std::wstring& key, bool fallback) const;
    // Every key of the section with its value, in the file's order (repeated
    // keys too: a section of the administrator's own keys); comments left
    // out. Empty when the file or the section is missing.
    std::vector<IniPair> ReadSection(const std::wstring& section) const;

    // Replaces only these keys, all in one replacement of the file; raises
    // "Unable to write to <path>" when the file cannot be read or replaced
    // (nothing is changed then).
    void WriteStrings(const std::vector<IniEntry>& entries) const;
    void WriteString(const std::wstring& section, const std::wstring& key,
                     const std::wstring& value) const;
    void WriteBool(const std::wstring& section, const std::wstring& key, bool value) const;

private:
    std::wstring path_;
    std::wstring sddl_;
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
// The keys of the first section of that name in INI text, by the same rules,
// in their order; lines beginning with ";" are comments.
std::vector<IniPair> IniSectionEntries(const std::wstring& text, const std::wstring& section);

// A signed 32-bit integer: optional leading blanks, an optional sign, decimal
// digits or hexadecimal digits after "$", "x", "X", "0x" or "0X". False when
// the text does not parse.
bool ParseInt32(const std::wstring& text, int& value);

}  // namespace plat
