#include "platform/IniFile.h"

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "platform/Error.h"
#include "platform/UniqueHandle.h"

namespace plat {

namespace {

bool ReadAllBytes(HANDLE file, std::string& bytes) {
    char buffer[4096];
    DWORD got = 0;
    bytes.clear();
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
        if (got == 0) return true;
        bytes.append(buffer, got);
    }
    return false;
}

bool ReadAllBytes(const std::wstring& path, std::string& bytes) {
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && ReadAllBytes(file.get(), bytes);
}

}  // namespace

std::wstring IniFile::ReadString(const std::wstring& section, const std::wstring& key,
                                 const std::wstring& fallback) const {
    std::string bytes;
    if (ReadAllBytes(path_, bytes)) {
        const TextEncoding encoding = DetectEncoding(bytes);
        if (encoding == TextEncoding::Utf8 || encoding == TextEncoding::Utf8Bom) {
            // The profile functions would read these bytes in the ANSI code page.
            std::wstring value;
            if (!FindIniValue(DecodeText(bytes), section, key, value)) return fallback;
            if (value.size() > kMaxIniValue) value.resize(kMaxIniValue);
            return value.empty() ? fallback : value;
        }
    }
    std::wstring buffer(kMaxIniValue + 1, L'\0');
    const DWORD length = ::GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", buffer.data(),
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

void IniFile::ConvertToUnicode() const {
    static const char bom[] = "\xFF\xFE";
    UniqueFile file(::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_PATH_NOT_FOUND) return;  // no folder: the writes will tell
        if (code != ERROR_FILE_NOT_FOUND)
            throw Error(L"Unable to write to " + path_, L"CreateFileW", code);
        // CREATE_NEW: a file made meanwhile, whatever its encoding, is left alone.
        UniqueFile created(::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (created) ::WriteFile(created.get(), bom, 2, &written, nullptr);
        return;
    }
    std::string bytes;
    if (!ReadAllBytes(file.get(), bytes))
        throw Error(L"Unable to write to " + path_, L"ReadFile", ::GetLastError());
    if (DetectEncoding(bytes) == TextEncoding::Utf16Le) return;

    const std::wstring text = DecodeText(bytes);
    std::string converted(bom, 2);
    for (const wchar_t c : text) {
        converted += static_cast<char>(c & 0xFF);
        converted += static_cast<char>((c >> 8) & 0xFF);
    }
    // One write of the whole text, then the end: the file is never left half old, half new
    // unless the disk itself refuses the write.
    LARGE_INTEGER zero{};
    DWORD written = 0;
    if (!::SetFilePointerEx(file.get(), zero, nullptr, FILE_BEGIN) ||
        !::WriteFile(file.get(), converted.data(), static_cast<DWORD>(converted.size()), &written,
                     nullptr) ||
        written != converted.size() || !::SetEndOfFile(file.get()))
        throw Error(L"Unable to write to " + path_, L"WriteFile", ::GetLastError());
}

TextEncoding DetectEncoding(const std::string& bytes) {
    auto starts = [&bytes](const char* mark, size_t n) { return bytes.compare(0, n, mark, n) == 0; };
    if (starts("\xFF\xFE", 2)) return TextEncoding::Utf16Le;
    if (starts("\xFE\xFF", 2)) return TextEncoding::Utf16Be;
    if (starts("\xEF\xBB\xBF", 3)) return TextEncoding::Utf8Bom;
    bool nonAscii = false;
    for (const char c : bytes) {
        if (c == '\0') return TextEncoding::Ansi;  // UTF-16 without a mark: the system reads it
        if (static_cast<unsigned char>(c) >= 0x80) nonAscii = true;
    }
    if (!nonAscii) return TextEncoding::Ansi;
    const bool valid = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                             static_cast<int>(bytes.size()), nullptr, 0) > 0;
    return valid ? TextEncoding::Utf8 : TextEncoding::Ansi;
}

std::wstring DecodeText(const std::string& bytes) {
    auto decode = [](UINT codePage, const char* data, size_t size) {
        if (size == 0) return std::wstring();
        const int length = ::MultiByteToWideChar(codePage, 0, data, static_cast<int>(size), nullptr, 0);
        std::wstring text(static_cast<size_t>(length > 0 ? length : 0), L'\0');
        if (length > 0)
            ::MultiByteToWideChar(codePage, 0, data, static_cast<int>(size), text.data(), length);
        return text;
    };
    auto utf16 = [&bytes](bool bigEndian) {
        std::wstring text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const unsigned lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
            const unsigned hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
            text += static_cast<wchar_t>(lo | (hi << 8));
        }
        return text;
    };
    switch (DetectEncoding(bytes)) {
        case TextEncoding::Utf16Le: return utf16(false);
        case TextEncoding::Utf16Be: return utf16(true);
        case TextEncoding::Utf8Bom: return decode(CP_UTF8, bytes.data() + 3, bytes.size() - 3);
        case TextEncoding::Utf8: return decode(CP_UTF8, bytes.data(), bytes.size());
        case TextEncoding::Ansi: break;
    }
    return decode(CP_ACP, bytes.data(), bytes.size());
}

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r') || c == 0x1A; }

std::wstring_view TrimBlanks(std::wstring_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool FindIniValue(const std::wstring& text, const std::wstring& section, const std::wstring& key,
                  std::wstring& value) {
    bool inSection = false;
    bool sectionSeen = false;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring_view line = TrimBlanks(std::wstring_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;  // a comment is a key no one asks for
        if (line.front() == L'[') {
            const size_t close = line.rfind(L']');
            if (close != std::wstring_view::npos) {
                // Only the first section of a name counts.
                if (inSection) return false;
                inSection = !sectionSeen && SameName(TrimBlanks(line.substr(1, close - 1)), section);
                sectionSeen = sectionSeen || inSection;
                continue;
            }
        }
        if (!inSection) continue;
        const size_t equals = line.find(L'=');
        const std::wstring_view name = TrimBlanks(line.substr(0, equals));
        if (!SameName(name, key)) continue;
        std::wstring_view found = equals == std::wstring_view::npos
                                      ? std::wstring_view()
                                      : TrimBlanks(line.substr(equals + 1));
        if (found.size() > 1 && (found.front() == L'"' || found.front() == L'\'') &&
            found.back() == found.front())
            found = found.substr(1, found.size() - 2);
        value.assign(found);
        return true;
    }
    return false;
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
        const int digit = hex ? HexDigit(text[i])
                              : (text[i] >= L'0' && text[i] <= L'9' ? text[i] - L'0' : -1);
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
