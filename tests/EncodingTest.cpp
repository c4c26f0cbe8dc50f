// The settings file in each encoding an administrator's editor may leave it
// in: read back exactly by both programs, and never a character lost on save.

#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "platform/Text.h"
#include "shared/ServiceOptions.h"
#include "shared/ServiceSettings.h"
#include "support/TestSupport.h"

using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

// The first call only measures and the second fills a string of that size. The length is passed
// explicitly, so no terminator is counted or written. For empty text both calls return 0 and the
// result is an empty string.
std::string Utf8(const std::wstring& text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                        0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                          nullptr, nullptr);
    return bytes;
}

// The text in the machine's ANSI code page; fails the test when a character
// does not fit (the fixture could not be made).
std::string Ansi(const std::wstring& text) {
    // Windows sets this flag when it had to put the code page's default character in place of one
    // it cannot hold.
    BOOL lost = FALSE;
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                        0, nullptr, &lost);
    std::string bytes(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                          nullptr, &lost);
    // An EXPECT does not end the test: the bytes are still returned and the case runs on, but it
    // is already marked failed, with the code page named.
    EXPECT_FALSE(lost) << "the ANSI code page " << ::GetACP() << " cannot hold the fixture";
    return bytes;
}

// Writes the FF FE mark, then each 16-bit unit with its low byte first, so "Б" (U+0411) becomes 11
// 04. A surrogate pair goes out as its two units in order, and no terminator is added.
std::string Utf16(const std::wstring& text) {
    std::string bytes("\xFF\xFE", 2);
    for (const wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

enum class Form { Ansi, Utf8, Utf8Bom, Utf16 };

// Only Utf8Bom and Utf16 put a mark in front. Ansi and Utf8 give bare bytes, which a reader can
// tell apart only by their content.
std::string Encode(Form form, const std::wstring& text) {
    switch (form) {
        case Form::Ansi: return Ansi(text);
        case Form::Utf8: return Utf8(text);
        case Form::Utf8Bom: return "\xEF\xBB\xBF" + Utf8(text);
        case Form::Utf16: return Utf16(text);
    }
    // Reached only by a value outside the enum, since each form returns from the switch.
    return {};
}

const char* Name(Form form) {
    switch (form) {
        case Form::Ansi: return "ANSI";
        case Form::Utf8: return "UTF-8 without BOM";
        case Form::Utf8Bom: return "UTF-8 with BOM";
        case Form::Utf16: return "UTF-16LE";
    }
    return "";
}

// The file as an administrator leaves it: a comment, a section of another
// tool, the service's own options, and the six settings.
std::wstring AdminFile(const std::wstring& base, const std::wstring& server) {
    // The comment line and the value in [Other] are Cyrillic whatever the arguments are, so the
    // file is never pure ASCII, and its unmarked UTF-8 form can be recognised by content. The
    // arguments go in raw: a line break in one would start a new line of the file.
    return L"; правлено вручную\r\n"
           L"[Paths]\r\nBasePath=" +
           base +
           L"\r\nBinPath=C:\\Program Files\\1cv8\\bin\\1cv8.exe\r\n"
           L"[Other]\r\nKey=Значение\r\n"
           L"[SQL]\r\nSQLServ=" +
           server +
           L"\r\nDBServ=trade\r\n"
           L"[Info]\r\nSQL=1\r\nwm_close=1\r\n"
           L"[Service]\r\nStopTimeout=60\r\n";
}

TEST(Encoding, EveryFormIsReadBackExactlyByBothPrograms) {
    struct Case {
        Form form;
        std::wstring base;
        std::wstring server;
    };
    // The ANSI row keeps to Cyrillic because a Cyrillic code page has no "日本"; the Unicode forms
    // carry both scripts in one value.
    const Case cases[] = {
        {Form::Ansi, L"D:\\Базы\\Торговля", L"сервер"},
        {Form::Utf8, L"D:\\Базы\\Торговля", L"Торговля 日本"},
        {Form::Utf8Bom, L"D:\\Базы\\Торговля", L"Торговля 日本"},
        {Form::Utf16, L"D:\\Базы\\日本", L"Торговля 日本"},
        {Form::Utf8, L"D:\\Bases\\Trade", L"srv1c"},  // plain ASCII: the same bytes in every form
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.form));
        // A new folder for each case, so no file from the form before can be read by mistake.
        TempDir dir;
        const std::wstring ini = dir / L"Service.ini";
        WriteBytes(ini, Encode(c.form, AdminFile(c.base, c.server)));
        const ServiceSettings s = LoadSettings(ini);
        EXPECT_EQ(s.BasePath, c.base);
        EXPECT_EQ(s.BinPath, L"C:\\Program Files\\1cv8\\bin\\1cv8.exe");  // the first section's key
        EXPECT_EQ(s.SQLServ, c.server);
        EXPECT_EQ(s.DBServ, L"trade");
        EXPECT_TRUE(s.SQL);
        EXPECT_TRUE(s.WMClose);
        EXPECT_EQ(LoadServiceOptions(ini).StopTimeoutSec, 60u);
        // A key that belongs to neither settings structure is read directly, to show that foreign
        // non-ASCII text survives too.
        EXPECT_EQ(plat::IniFile(ini).ReadString(L"Other", L"Key", L""), L"Значение");
    }
}

TEST(Encoding, BytesWithoutAMarkAreUtf8OnlyWhenValidAndNotAscii) {
    struct Case {
        std::string bytes;
        plat::TextEncoding expected;
    };
    // Without a mark, one broken sequence is enough to rule UTF-8 out: C1 can never start a
    // character, D0 needs a second byte, and C0 AF spells "/" in two bytes where one is required.
    // In the unmarked UTF-16 row D0 is followed by 00, which is no continuation byte. That row
    // gives its length, 6, because a string built from the bare literal would end at the first
    // zero.
    const Case cases[] = {
        {"[Paths]\r\nBasePath=C:\\a\r\n", plat::TextEncoding::Ansi},
        {Utf8(L"BasePath=Базы"), plat::TextEncoding::Utf8},
        {"BasePath=\xC1\xE0\xE7\xFB", plat::TextEncoding::Ansi},  // "Базы" in 1251 is no UTF-8
        {"x=\xD0", plat::TextEncoding::Ansi},                     // a sequence cut short
        {"x=\xC0\xAF", plat::TextEncoding::Ansi},                 // an overlong form
        {"\xEF\xBB\xBF[Paths]", plat::TextEncoding::Utf8Bom},
        {"\xFF\xFE[\0", plat::TextEncoding::Utf16Le},
        {std::string("[\0P\0\xD0\0", 6),
         plat::TextEncoding::Ansi},  // UTF-16 without a mark: the system's
        {"", plat::TextEncoding::Ansi},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::DetectEncoding(c.bytes), c.expected) << c.bytes;
}

// A UTF-8 file is read by our own reader, the others by the system's: the
// same text must give the same values either way.
TEST(Encoding, Utf8ReaderFollowsTheProfileFunctionsRules) {
    // Each line tries one rule: blanks around names and values, a commented key, a repeated key
    // and section, paired and unpaired quotes, a line without "=", an empty value, bare LF ends
    // and a section header left unclosed.
    const std::wstring text =
        L"  [ Paths ]  \r\n"
        L"; BasePath=comment\r\n"
        L"  basepath  =   \"C:\\Базы\\с пробелом\"   \r\n"
        L"BasePath=second of the name\r\n"
        L"BinPath='quoted once'\r\n"
        L"Eq=a=b\r\n"
        L"Half=\"open\r\n"
        L"Bare\r\n"
        L"Empty=\r\n"
        L"Tab=\tx\t\r\n"
        L"[paths]\r\nLater=in a second section of the name\r\n"
        L"[Info]\nUnix=line ends\n"
        L"[NoClose\r\nAfter=x\r\n";
    // Some names differ in case from the text, and some are not in it at all, so lookups that must
    // fail are compared as well.
    const struct {
        const wchar_t* section;
        const wchar_t* key;
    } keys[] = {{L"Paths", L"BasePath"},  {L"PATHS", L"binpath"}, {L"Paths", L"Eq"},
                {L"Paths", L"Half"},      {L"Paths", L"Bare"},    {L"Paths", L"Empty"},
                {L"Paths", L"Tab"},       {L"Paths", L"Later"},   {L"Info", L"Unix"},
                {L"Paths", L"Missing"},   {L"Nope", L"Key"},      {L"NoClose", L"After"},
                {L"Paths", L"; BasePath"}};
    TempDir dir;
    const std::wstring utf16 = dir / L"utf16.ini";
    const std::wstring utf8 = dir / L"utf8.ini";
    WriteBytes(utf16, Utf16(text));
    WriteBytes(utf8, Utf8(text));
    // Guards the comparison: were this file not taken for UTF-8, both reads could go the same way
    // and agree without testing anything.
    ASSERT_EQ(plat::DetectEncoding(ReadBytes(utf8)), plat::TextEncoding::Utf8);
    for (const auto& k : keys) {
        const std::wstring system = plat::IniFile(utf16).ReadString(k.section, k.key, L"<none>");
        const std::wstring ours = plat::IniFile(utf8).ReadString(k.section, k.key, L"<none>");
        EXPECT_EQ(ours, system) << plat::ToUtf8(k.section) << "/" << plat::ToUtf8(k.key);
    }
}

// Form::Utf16 is absent here because such a file needs no conversion; the next test covers it.
TEST(Encoding, SavingConvertsToUtf16KeepingEveryLineAndCharacter) {
    for (const Form form : {Form::Ansi, Form::Utf8, Form::Utf8Bom}) {
        SCOPED_TRACE(Name(form));
        TempDir dir;
        const std::wstring ini = dir / L"Service.ini";
        const std::wstring original = AdminFile(L"D:\\Базы\\Торговля", L"srv1c");
        WriteBytes(ini, Encode(form, original));
        ServiceSettings s = LoadSettings(ini);
        s.SQLServ = L"Торговля 日本";  // outside code page 1251
        SaveSettings(s, ini);

        const std::string bytes = ReadBytes(ini);
        // An assertion that stops the test, since a file shorter than the mark leaves nothing
        // worth decoding.
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
        const std::wstring text = plat::DecodeText(bytes);
        // Every line but the one changed is still there, as it was.
        std::wstring expected = original;
        const std::wstring before = L"SQLServ=srv1c";
        // Key and value are replaced together, 13 characters by 19, so the match cannot fall on
        // "srv1c" elsewhere. If the fixture lost this line, find would return npos and replace
        // would throw.
        expected.replace(expected.find(before), before.size(), L"SQLServ=Торговля 日本");
        EXPECT_EQ(text, expected);
        const ServiceSettings back = LoadSettings(ini);
        EXPECT_EQ(back.SQLServ, L"Торговля 日本");
        EXPECT_EQ(back.BasePath, L"D:\\Базы\\Торговля");
        EXPECT_EQ(LoadServiceOptions(ini).StopTimeoutSec, 60u);
    }
}

// Saves exactly what was loaded. All six settings are already in the file, so the whole text must
// come back equal: a key added, moved or respelled, or a foreign line dropped, fails the test.
TEST(Encoding, Utf16FileIsLeftAsItIsBesideTheChangedKeys) {
    TempDir dir;
    const std::wstring ini = dir / L"Service.ini";
    const std::wstring original = AdminFile(L"D:\\Базы\\日本", L"srv1c");
    WriteBytes(ini, Utf16(original));
    SaveSettings(LoadSettings(ini), ini);
    EXPECT_EQ(plat::DecodeText(ReadBytes(ini)), original);
}

}  // namespace
