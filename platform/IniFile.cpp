/*
 * Reads and edits INI settings by loading the whole file into memory on each call, so no state is
 * kept between calls except the path and the security string. Reads go from raw bytes through
 * DetectEncoding and DecodeText to IniSectionEntries, which does the parsing for both single
 * values and whole sections. Writes split the decoded text into lines, let SetKey change them,
 * encode the result and hand it to ReplaceWhole, which swaps in a finished temporary file. Bytes
 * with a zero in them and no mark are the exception on reading: those go to the Windows profile
 * functions.
 */
#include "platform/IniFile.h"

#include <windows.h>
#include <sddl.h>

#include <cstdint>
#include <string_view>

#include "platform/Error.h"
#include "platform/UniqueHandle.h"

namespace plat {

namespace {

// ReadFile reports the end of a file as success with zero bytes, so that is the only way to return
// true. After a failure bytes may hold the part read so far and must not be used as the file's
// content.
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
        // Read here, by the profile functions' rules: they would read UTF-8
        // in the ANSI code page, and they open the file without letting it be
        // replaced meanwhile, which would make a save wait for the reader.
        // UTF-16 without a mark is left to them.
        const bool unmarkedUtf16 = DetectEncoding(bytes) == TextEncoding::Ansi &&
                                   bytes.find('\0') != std::string::npos;
        if (!unmarkedUtf16) {
            std::wstring value;
            // A missing key and a key with nothing after the equals sign both end in the fallback:
            // "Port=" reads the same as no Port line.
            if (!FindIniValue(DecodeText(bytes), section, key, value)) return fallback;
            if (value.size() > kMaxIniValue) value.resize(kMaxIniValue);
            return value.empty() ? fallback : value;
        }
    }
    // Reached when the file could not be read or holds unmarked UTF-16. The extra character is
    // room for the terminating null, which the returned length leaves out.
    std::wstring buffer(kMaxIniValue + 1, L'\0');
    const DWORD length = ::GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", buffer.data(),
                                                    static_cast<DWORD>(buffer.size()), path_.c_str());
    buffer.resize(length < kMaxIniValue ? length : kMaxIniValue);
    return buffer.empty() ? fallback : buffer;
}

bool IniFile::ReadBool(const std::wstring& section, const std::wstring& key, bool fallback) const {
    int value = 0;
    // The empty fallback cannot be parsed as a number, so a missing key, an empty value and a word
    // such as "yes" all give the caller's fallback. Any nonzero number counts as true, "-1" and
    // "2" included.
    if (!ParseInt32(ReadString(section, key, L""), value)) return fallback;
    return value != 0;
}

std::vector<IniPair> IniFile::ReadSection(const std::wstring& section) const {
    std::string bytes;
    if (!ReadAllBytes(path_, bytes)) return {};
    if (DetectEncoding(bytes) == TextEncoding::Ansi && bytes.find('\0') != std::string::npos) {
        // UTF-16 without a mark, as in ReadString: the profile functions read it.
        std::wstring buffer(32768, L'\0');
        const DWORD length = ::GetPrivateProfileSectionW(
            section.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()), path_.c_str());
        std::wstring text;
        // The system returns the lines separated by nulls, "a=1\0b=2\0". They become "a=1\nb=2\n"
        // under a header made up below, so the same parser handles quotes, blanks and comments for
        // both routes.
        for (size_t i = 0, n = 0; i < length; i = n + 1) {
            n = buffer.find(L'\0', i);
            if (n == std::wstring::npos || n > length) n = length;
            text += buffer.substr(i, n - i) + L"\n";
        }
        return IniSectionEntries(L"[" + section + L"]\n" + text, section);
    }
    return IniSectionEntries(DecodeText(bytes), section);
}

namespace {

constexpr char kUtf16Bom[] = "\xFF\xFE";
// A file cannot be replaced while anyone has it open (Windows and Wine
// alike): a reader (the service at its start) keeps it a moment. The window
// that saves must go on answering meanwhile, so the wait stays short.
constexpr DWORD kReplaceTries = 10;
// Ten tries have nine pauses between them, so a file that stays held costs the caller at least 90
// ms before the error.
constexpr DWORD kReplacePauseMs = 10;

// The error code comes in as an argument, so building the message or cleaning up beforehand cannot
// change what is reported.
[[noreturn]] void Refused(const std::wstring& path, const wchar_t* call, DWORD code) {
    throw Error(L"Unable to write to " + path, call, code);
}

// Low byte first after the mark, whatever the text: "A" becomes FF FE 41 00. The length 2 is given
// explicitly to leave out the literal's terminating null.
std::string Utf16Bytes(const std::wstring& text) {
    std::string bytes(kUtf16Bom, 2);
    for (const wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
}

// The text in the ANSI code page, or false when a character would not survive.
bool AnsiBytes(const std::wstring& text, std::string& bytes) {
    bytes.clear();
    if (text.empty()) return true;
    if (::GetACP() == CP_UTF8) return false;  // no "default character" check there
    BOOL lost = FALSE;
    const int size = static_cast<int>(text.size());
    // The first call only measures and looks for losses. Without WC_NO_BEST_FIT_CHARS a character
    // could be swapped for a similar one without setting lost, and the file would change silently.
    const int length = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0,
                                             nullptr, &lost);
    if (length <= 0 || lost) return false;
    bytes.resize(static_cast<size_t>(length));
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, bytes.data(), length, nullptr,
                          &lost);
    return !lost;
}

// Reads the whole file, shared with every other reader and writer. False
// with `missing` set when there is no file, false alone when it cannot be read.
bool ReadShared(const std::wstring& path, std::string& bytes, bool& missing) {
    missing = false;
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD code = ::GetLastError();
        // A missing folder counts as a missing file too. A write then starts from empty text and
        // fails later, when the temporary file cannot be created.
        missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        return false;
    }
    return ReadAllBytes(file.get(), bytes);
}

// Writes the bytes beside the file, then puts them in its place in one step.
// The file's security: the one given, else what its folder hands down.
class FileSecurity {
public:
    // An empty string leaves the descriptor null, so get() returns null and CreateFileW applies
    // its default security. A string that cannot be converted raises an error before any file is
    // made.
    explicit FileSecurity(const std::wstring& sddl) {
        if (sddl.empty()) return;
        Win32Check(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                          descriptor_.put(), nullptr),
                   L"ConvertStringSecurityDescriptorToSecurityDescriptorW");
        attributes_.lpSecurityDescriptor = descriptor_.get();
    }
    SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }

private:
    // Owns the memory that attributes_ points to, so the object has to live until CreateFileW has
    // returned.
    UniqueLocal<void> descriptor_;
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

void ReplaceWhole(const std::wstring& path, const std::string& bytes, const std::wstring& sddl) {
    // The temporary name extends the target's own path, which keeps both in one folder and makes
    // the move a rename within the volume. Process id and tick count keep names apart, and
    // CREATE_NEW refuses a name that is already taken.
    const std::wstring temp = path + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
                              std::to_wstring(::GetTickCount64()) + L".tmp";
    {
        // Made with its security: the moved file keeps it, and it is never
        // readable by others in between.
        FileSecurity security(sddl);
        UniqueFile file(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, security.get(), CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) Refused(path, L"CreateFileW", ::GetLastError());
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr) ||
            written != bytes.size()) {
            // The code is saved first because closing and deleting may overwrite it. The handle
            // must be closed before the deletion, since it was opened without sharing and would
            // block it.
            const DWORD code = ::GetLastError();
            file.reset();
            ::DeleteFileW(temp.c_str());
            Refused(path, L"WriteFile", code);
        }
    }
    // The block above has closed the temporary file by now; its unshared handle would otherwise
    // make the move fail.
    for (DWORD attempt = 1;; ++attempt) {
        if (::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
        const DWORD code = ::GetLastError();
        // Windows may report access denied as well as a sharing violation when the target is open
        // elsewhere, so both are retried. A lasting denial takes the same path and is raised after
        // the last try.
        const bool held = code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
                          code == ERROR_LOCK_VIOLATION;
        if (!held || attempt == kReplaceTries) {
            ::DeleteFileW(temp.c_str());
            Refused(path, L"MoveFileExW", code);
        }
        ::Sleep(kReplacePauseMs);
    }
}

// The range from tab to carriage return includes the line feed, so trimming also removes the line
// ends that SetKey keeps on its lines.
bool IsIniBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

std::wstring_view Trimmed(std::wstring_view text) {
    while (!text.empty() && IsIniBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsIniBlank(text.back())) text.remove_suffix(1);
    // The result is a view into the caller's text and is valid only while that text is unchanged.
    return text;
}

bool SameIniName(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// "[name]" gives "name"; false for a line that is no section header.
bool SectionName(std::wstring_view line, std::wstring_view& name) {
    line = Trimmed(line);
    if (line.empty() || line.front() != L'[') return false;
    const size_t close = line.find(L']');
    if (close == std::wstring_view::npos) return false;
    // Text after the closing bracket is ignored: "[ Main ] x" gives "Main". The name is set only
    // when the result is true.
    name = Trimmed(line.substr(1, close - 1));
    return true;
}

// Sets one key in INI text, lines kept as they are (their own line ends).
void SetKey(std::vector<std::wstring>& lines, const IniEntry& entry) {
    const std::wstring newLine = entry.key + L"=" + entry.value + L"\r\n";
    size_t at = 0;
    std::wstring_view name;
    // Stops at the first section of that name, or at the end when there is none.
    while (at < lines.size() && !(SectionName(lines[at], name) && SameIniName(name, entry.section)))
        ++at;
    if (at == lines.size()) {
        // Each line holds at least one character, which is what makes back() valid on it. A last
        // line without a line end gets one, or the new header would be joined to it.
        if (!lines.empty() && lines.back().back() != L'\n') lines.back() += L"\r\n";
        lines.push_back(L"[" + entry.section + L"]\r\n");
        lines.push_back(newLine);
        return;
    }
    size_t lastKey = at;  // a missing key goes after the section's last non-blank line
    // The search ends at the next header, so a key of the same name in another section is left
    // alone.
    for (size_t i = at + 1; i < lines.size() && !SectionName(lines[i], name); ++i) {
        const std::wstring_view line = Trimmed(lines[i]);
        if (line.empty()) continue;
        lastKey = i;
        const size_t equals = line.find(L'=');
        // A commented line such as ";Port=1" has the name ";Port" here and does not match "Port",
        // so it stays as it is.
        if (equals != std::wstring_view::npos &&
            SameIniName(Trimmed(line.substr(0, equals)), entry.key)) {
            // Only the first match is replaced. Later repeats stay, which does no harm to
            // FindIniValue because it also takes the first.
            lines[i] = newLine;
            return;
        }
    }
    // Inserting after the last non-blank line keeps the empty lines that separate this section
    // from the next. With no keys at all, the new line goes right under the header.
    if (lines[lastKey].back() != L'\n') lines[lastKey] += L"\r\n";
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastKey) + 1, newLine);
}

}  // namespace

void IniFile::WriteStrings(const std::vector<IniEntry>& entries) const {
    std::string bytes;
    bool missing = false;
    // Only a missing file may be treated as empty. Going on after any other read failure would
    // replace the existing settings with just the new keys.
    if (!ReadShared(path_, bytes, missing) && !missing) Refused(path_, L"ReadFile", ::GetLastError());
    const TextEncoding encoding = missing ? TextEncoding::Utf16Le : DetectEncoding(bytes);
    const std::wstring text = missing ? std::wstring() : DecodeText(bytes);

    std::vector<std::wstring> lines;
    // Each piece keeps its line feed: "a=1\r\nb=2" gives "a=1\r\n" and "b=2". Joining the pieces
    // again restores untouched lines exactly, and empty text gives no pieces.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find(L'\n', start);
        const size_t next = end == std::wstring::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    // Entries are applied in order to the same lines, so a later one finds a section that an
    // earlier one added.
    for (const IniEntry& entry : entries) SetKey(lines, entry);
    std::wstring edited;
    for (const std::wstring& line : lines) edited += line;

    std::string out;
    // AnsiBytes is tried only for a file detected as ANSI; big-endian UTF-16 is therefore also
    // saved as little-endian.
    if (encoding != TextEncoding::Ansi || !AnsiBytes(edited, out)) out = Utf16Bytes(edited);
    ReplaceWhole(path_, out, sddl_);
}

void IniFile::WriteString(const std::wstring& section, const std::wstring& key,
                          const std::wstring& value) const {
    WriteStrings({{section, key, value}});
}

void IniFile::WriteBool(const std::wstring& section, const std::wstring& key, bool value) const {
    WriteString(section, key, value ? L"1" : L"0");
}

TextEncoding DetectEncoding(const std::string& bytes) {
    // compare() shortens the range to the bytes there are, so an empty or very short file simply
    // does not match.
    auto starts = [&bytes](const char* mark, size_t n) { return bytes.compare(0, n, mark, n) == 0; };
    if (starts("\xFF\xFE", 2)) return TextEncoding::Utf16Le;
    if (starts("\xFE\xFF", 2)) return TextEncoding::Utf16Be;
    if (starts("\xEF\xBB\xBF", 3)) return TextEncoding::Utf8Bom;
    bool nonAscii = false;
    for (const char c : bytes) {
        if (c == '\0') return TextEncoding::Ansi;  // UTF-16 without a mark: the system reads it
        if (static_cast<unsigned char>(c) >= 0x80) nonAscii = true;
    }
    // Plain ASCII reads the same in UTF-8, but calling it ANSI lets a save keep the file
    // single-byte instead of turning it into UTF-16.
    if (!nonAscii) return TextEncoding::Ansi;
    // The strict flag makes the call fail on any malformed sequence: C3 A9 passes as UTF-8, while
    // a lone E9 fails and is read as ANSI.
    const bool valid = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                             static_cast<int>(bytes.size()), nullptr, 0) > 0;
    return valid ? TextEncoding::Utf8 : TextEncoding::Ansi;
}

std::wstring DecodeText(const std::string& bytes) {
    auto decode = [](UINT codePage, const char* data, size_t size) {
        // MultiByteToWideChar treats a size of zero as an error, so empty input is answered here.
        if (size == 0) return std::wstring();
        const int length = ::MultiByteToWideChar(codePage, 0, data, static_cast<int>(size), nullptr, 0);
        std::wstring text(static_cast<size_t>(length > 0 ? length : 0), L'\0');
        if (length > 0)
            ::MultiByteToWideChar(codePage, 0, data, static_cast<int>(size), text.data(), length);
        return text;
    };
    auto utf16 = [&bytes](bool bigEndian) {
        std::wstring text;
        // Starts behind the two-byte mark and drops an odd last byte. For big-endian 00 41, hi is
        // 00 and lo is 41, giving "A".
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

// Unlike IsIniBlank, this also counts the character 0x1A as blank, so a line holding only that is
// skipped and not returned as a key.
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

std::vector<IniPair> IniSectionEntries(const std::wstring& text, const std::wstring& section) {
    std::vector<IniPair> entries;
    bool inSection = false;
    bool sectionSeen = false;
    // Either line-end character ends a line, so "\r\n" yields an extra empty line that is skipped
    // below. At the end of the text, start becomes size + 1 and the loop stops.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring_view line = TrimBlanks(std::wstring_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == L';') continue;
        if (line.front() == L'[') {
            // A line that opens a bracket without closing it is no header and goes on to be read
            // as a key line.
            const size_t close = line.rfind(L']');
            if (close != std::wstring_view::npos) {
                // Only the first section of a name counts.
                if (inSection) break;
                inSection = !sectionSeen && SameName(TrimBlanks(line.substr(1, close - 1)), section);
                sectionSeen = sectionSeen || inSection;
                continue;
            }
        }
        if (!inSection) continue;
        // Only the first equals sign divides: "a=b=c" gives key "a" and value "b=c". A line
        // without one becomes a key with an empty value.
        const size_t equals = line.find(L'=');
        std::wstring_view found = equals == std::wstring_view::npos
                                      ? std::wstring_view()
                                      : TrimBlanks(line.substr(equals + 1));
        // The size test keeps a value that is a single quote mark from being taken as a pair.
        // Blanks inside the quotes survive, because trimming was done before.
        if (found.size() > 1 && (found.front() == L'"' || found.front() == L'\'') &&
            found.back() == found.front())
            found = found.substr(1, found.size() - 2);
        entries.push_back({std::wstring(TrimBlanks(line.substr(0, equals))), std::wstring(found)});
    }
    return entries;
}

bool FindIniValue(const std::wstring& text, const std::wstring& section, const std::wstring& key,
                  std::wstring& value) {
    // A key with an empty value still counts as found. When nothing matches, value is left
    // untouched.
    for (const IniPair& entry : IniSectionEntries(text, section))
        if (SameName(entry.key, key)) {
            value = entry.value;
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

// value is written only on success. Characters after the digits, blanks included, make the whole
// text fail.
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
    // Catches empty text, a lone sign and a bare prefix such as "0x".
    if (i == text.size()) return false;  // no digits at all

    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = hex ? HexDigit(text[i])
                              : (text[i] >= L'0' && text[i] <= L'9' ? text[i] - L'0' : -1);
        if (digit < 0) return false;
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Hexadecimal may use all 32 bits; decimal must stay within signed 32 bits.
        const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
        // Checked after each digit, so the magnitude never exceeds 32 bits before the next
        // multiplication and the 64-bit variable cannot overflow, however long the text is.
        if (magnitude > limit) return false;
    }
    uint32_t bits = static_cast<uint32_t>(magnitude);
    // Negating as unsigned avoids signed overflow: "-2147483648" gives 0x80000000, the lowest int.
    // Hexadecimal wraps the same way, so "0xFFFFFFFF" is -1.
    if (negative) bits = 0u - bits;
    value = static_cast<int>(bits);
    return true;
}

}  // namespace plat
