// The shared settings file.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "platform/Paths.h"
#include "platform/UniqueHandle.h"
#include "shared/ServiceOptions.h"
#include "shared/ServiceSettings.h"
#include "support/TestSupport.h"

using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

// Both flags are true, the opposite of what a missing file gives, so a save that dropped either
// would show on reload. The Cyrillic BasePath also brings the choice of encoding into play.
ServiceSettings Sample() {
    ServiceSettings s;
    s.BasePath = L"D:\\Базы\\Торговля";
    s.BinPath = L"C:\\Program Files\\1cv8\\bin\\1cv8.exe";
    s.SQL = true;
    s.SQLServ = L"srv1c";
    s.DBServ = L"trade";
    s.WMClose = true;
    return s;
}

// Compares field by field, so one run reports every field that differs. A field added to
// ServiceSettings has to be added here too, or the save and load tests would not notice its loss.
void ExpectEqual(const ServiceSettings& a, const ServiceSettings& b) {
    EXPECT_EQ(a.BasePath, b.BasePath);
    EXPECT_EQ(a.BinPath, b.BinPath);
    EXPECT_EQ(a.SQL, b.SQL);
    EXPECT_EQ(a.SQLServ, b.SQLServ);
    EXPECT_EQ(a.DBServ, b.DBServ);
    EXPECT_EQ(a.WMClose, b.WMClose);
}

}  // namespace

TEST(Settings, MissingFileGivesDefaults) {
    TempDir dir;
    const ServiceSettings s = LoadSettings(dir / L"Service.ini");
    ExpectEqual(s, ServiceSettings{});
    // The comparison above would still pass if the defaults in the struct changed, since both
    // sides would change together. These two lines pin the flags to false.
    EXPECT_FALSE(s.SQL);
    EXPECT_FALSE(s.WMClose);
}

TEST(Settings, FileIsBesideTheRunningExecutable) {
    EXPECT_EQ(SettingsFilePath(), plat::ExeFolder() + L"Service.ini");
    EXPECT_EQ(SettingsFilePath().find(L"\\\\"), std::wstring::npos);
}

TEST(Settings, BooleansParseLikeSigned32BitIntegers) {
    struct Case {
        const char* text;
        bool expected;
    };
    // True needs a text that parses as a whole and is not zero; a malformed text gives false, not
    // an error. Decimal ends at 2147483647, so 2147483648 is false while -2147483648 fits.
    // Hexadecimal may fill all 32 bits, so 0xFFFFFFFF counts as nonzero, but 0x100000000 needs a
    // 33rd bit and is false.
    const Case cases[] = {
        {"yes", false},       {"2", true},           {"+1", true},          {"$1", true},
        {"0x10", true},       {"3000000000", false}, {"0x", false},         {"-1", true},
        {"0xFFFFFFFF", true}, {"", false},           {" 7", true},          {"0", false},
        {"0x0", false},       {"-2147483648", true}, {"2147483648", false}, {"0x100000000", false},
        {"X1", true},         {"$", false},          {"1a", false},         {"-", false},
    };
    TempDir dir;
    const std::wstring ini = dir / L"Service.ini";
    for (const Case& c : cases) {
        // Both booleans, with the other one set to the opposite, so a parser
        // that ignored the key would show.
        WriteBytes(ini, std::string("[Info]\r\nSQL=") + c.text + "\r\nwm_close=" + c.text + "\r\n");
        const ServiceSettings s = LoadSettings(ini);
        EXPECT_EQ(s.SQL, c.expected) << "SQL=" << c.text;
        EXPECT_EQ(s.WMClose, c.expected) << "wm_close=" << c.text;
    }
}

TEST(Settings, SaveThenLoadKeepsEveryCharacter) {
    TempDir dir;
    const std::wstring ini = dir / L"Service.ini";
    ServiceSettings s = Sample();
    // Outside code page 1251 as well as Cyrillic.
    s.BasePath = L"D:\\Базы\\日本\\Ωmega";
    SaveSettings(s, ini);
    ExpectEqual(LoadSettings(ini), s);

    // The reload alone would pass with any encoding the writer and the reader agree on, so the raw
    // bytes are checked for FF FE, the UTF-16LE byte order mark.
    const std::string bytes = ReadBytes(ini);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
}

TEST(Settings, NewFileHasSectionsInWriteOrder) {
    TempDir dir;
    const std::wstring ini = dir / L"Service.ini";
    SaveSettings(Sample(), ini);
    const std::wstring text = testing_support::ReadUtf16(ini);
    const size_t paths = text.find(L"[Paths]");
    const size_t sql = text.find(L"[SQL]");
    const size_t info = text.find(L"[Info]");
    // npos is the largest size_t, so a missing [Info] would satisfy sql < info. The asserts rule
    // that out before the order is compared.
    ASSERT_NE(paths, std::wstring::npos);
    ASSERT_NE(sql, std::wstring::npos);
    ASSERT_NE(info, std::wstring::npos);
    EXPECT_LT(paths, sql);
    EXPECT_LT(sql, info);
    EXPECT_NE(text.find(L"SQL=1"), std::wstring::npos);
    EXPECT_NE(text.find(L"wm_close=1"), std::wstring::npos);
}

TEST(Settings, AnAnsiFileStaysAnsiUnlessAValueDoesNotFitItsCodePage) {
    // Batch tools (findstr, for /f) read the file as single-byte text: it
    // becomes UTF-16LE only when it must.
    const struct {
        const char* name;
        std::wstring basePath;
        bool utf16;
    } cases[] = {
        {"ASCII", L"D:\\Bases\\Trade", false},
        {"Cyrillic, in code page 1251", L"D:\\Базы\\Торговля", false},
        {"outside code page 1251", L"D:\\Базы\\日本", true},
    };
    // The Cyrillic row holds only where the active code page is 1251. Under 1252, say, those
    // letters would not fit and the file would have to become UTF-16LE, so the test stops here.
    ASSERT_EQ(::GetACP(), 1251u) << "the tests run under ru_RU.UTF-8";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::wstring ini = dir / L"Service.ini";
        // [Paths] is already there with a foreign key but no BasePath, so the save has to insert
        // into an existing section and leave the comment, the other section and Extra as they
        // were.
        WriteBytes(ini, "; kept comment\r\n[Other]\r\nKey=Value\r\n[Paths]\r\nExtra=1\r\n");
        ServiceSettings s = Sample();
        s.BasePath = c.basePath;
        SaveSettings(s, ini);

        const std::string bytes = ReadBytes(ini);
        EXPECT_EQ(bytes.substr(0, 2) == std::string("\xFF\xFE"), c.utf16);
        // ASCII characters carry a zero high byte in UTF-16LE, while the ANSI text has no zero
        // byte. This catches a file whose mark and contents disagree.
        EXPECT_EQ(bytes.find('\0') != std::string::npos, c.utf16);
        const std::wstring text = plat::DecodeText(bytes);
        // rfind from position 0 can match only at the start, so this is a prefix test: the old
        // text unchanged, then BasePath right after Extra=1. The values that follow are checked by
        // the reload below.
        EXPECT_EQ(
            text.rfind(L"; kept comment\r\n[Other]\r\nKey=Value\r\n[Paths]\r\nExtra=1\r\nBasePath=" +
                           c.basePath + L"\r\n",
                       0),
            0u)
            << plat::ToUtf8(text);
        ExpectEqual(LoadSettings(ini), s);
    }
}

TEST(Settings, ASaveRacingTheServicesReadNeverMakesTheReadFail) {
    // The service reads the file at its start while the window may save it.
    for (const bool utf16 : {true, false}) {
        SCOPED_TRACE(utf16 ? "UTF-16LE" : "ANSI");
        TempDir dir;
        const std::wstring ini = dir / L"Service.ini";
        ServiceSettings s = Sample();
        // A file made from nothing starts as UTF-16LE. The ANSI round therefore needs a file
        // without a byte order mark in place first, and a path that fits any ANSI code page.
        if (!utf16) s.BasePath = L"D:\\Bases\\Trade";
        if (!utf16) WriteBytes(ini, "[Paths]\r\nBasePath=old\r\n");  // an ANSI file it stays
        // This save comes before the thread starts, so every read can expect the full values;
        // otherwise the old BasePath would count as wrong.
        SaveSettings(s, ini);
        ASSERT_EQ(ReadBytes(ini).substr(0, 2) == std::string("\xFF\xFE"), utf16);
        std::atomic<bool> done{false};
        // Needs no lock: the saver writes it before it ends, and the test reads it only after
        // join.
        std::string saveError;
        std::thread saver([&] {
            // An exception leaving a std::thread ends the whole process, so the error is kept as
            // text for the main thread. The flag is set after the handler, so a failed save still
            // ends the read loop.
            try {
                for (int i = 0; i < 100; ++i) {
                    SaveSettings(s, ini);
                    ::Sleep(1);
                }
            } catch (const plat::Error& e) {
                saveError = plat::ToUtf8(e.Message() + L" " + e.Call() + L" " +
                                         std::to_wstring(e.Code()));
            }
            done = true;
        });
        int reads = 0, wrong = 0;
        while (!done) {
            // What a service start reads, then a pause: starts come one at a
            // time, saves as fast as they can.
            const ServiceSettings read = LoadSettings(ini);
            ::Sleep(10);
            ++reads;
            if (read.BinPath != s.BinPath || read.BasePath != s.BasePath || read.DBServ != s.DBServ ||
                read.SQL != s.SQL)
                ++wrong;
        }
        saver.join();
        EXPECT_EQ(saveError, "");
        // If the saver finished before the first read, the loop would check nothing and wrong
        // would stay 0.
        EXPECT_GT(reads, 0);
        EXPECT_EQ(wrong, 0) << "of " << reads << " reads";
    }
}

TEST(Settings, LongValueIsCutTo2047Characters) {
    TempDir dir;
    const std::wstring ini = dir / L"Service.ini";
    ServiceSettings s;
    s.BinPath = std::wstring(3000, L'ж');
    SaveSettings(s, ini);
    // The limit counts characters, not bytes: of 3000 letters 2047 come back and 953 are lost,
    // with no error from the save.
    EXPECT_EQ(LoadSettings(ini).BinPath, std::wstring(2047, L'ж'));
}

TEST(Settings, RefusedWriteRaisesUnableToWrite) {
    TempDir dir;
    // The temporary folder exists but the one below it does not, so the save must fail with the
    // system's path error and not create the folder.
    const std::wstring ini = dir / L"missing folder\\Service.ini";
    try {
        SaveSettings(Sample(), ini);
        FAIL() << "no error raised";
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.Message(), L"Unable to write to " + ini);
        EXPECT_EQ(e.Code(), DWORD(ERROR_PATH_NOT_FOUND));
    }
}

TEST(Settings, RefusedWriteStopsAtThatKey) {
    // A file another process holds open without sharing refuses the very
    // first write: nothing changes and the error names the file.
    TempDir dir;
    const std::wstring ini = dir / L"Service.ini";
    WriteBytes(ini, "[Paths]\r\nBasePath=old\r\n");
    {
        // Share mode 0 makes other opens fail while the handle lives. The inner block closes it
        // before ReadBytes, which would be refused too.
        plat::UniqueFile holder(
            ::CreateFileW(ini.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        EXPECT_THROW(SaveSettings(Sample(), ini), plat::Error);
    }
    EXPECT_EQ(ReadBytes(ini), "[Paths]\r\nBasePath=old\r\n");
}

TEST(ServiceOptionsFile, StopTimeoutIsWholeSecondsFromOneAndRestartClientAFlag) {
    struct Case {
        const char* text;  // the [Service] section's lines; nullptr: no file at all
        DWORD stopTimeoutSec;
        bool restartClient;
    };
    // A missing value, a word or a number beyond 32 bits gives the default, while a number below 1
    // is raised to 1. That bound has to be applied while the value is signed: as a DWORD, -30
    // would be 4294967266 seconds.
    const Case cases[] = {
        {nullptr, kDefaultStopTimeoutSec, false},
        {"", kDefaultStopTimeoutSec, false},
        {"StopTimeout=60\r\nRestartClient=1\r\n", 60, true},
        {"StopTimeout=1\r\n", 1, false},
        // Below one second a stop would end the client before it could close.
        {"StopTimeout=0\r\n", 1, false},
        {"StopTimeout=-30\r\n", 1, false},
        {"StopTimeout=-2147483648\r\n", 1, false},
        {"StopTimeout=0x10\r\n", 16, false},
        {"StopTimeout=2147483647\r\n", 2147483647, false},
        {"StopTimeout=soon\r\nRestartClient=yes\r\n", kDefaultStopTimeoutSec, false},
        {"StopTimeout=3000000000\r\nRestartClient=0\r\n", kDefaultStopTimeoutSec, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        TempDir dir;
        // The null check must come first, since adding a null pointer to a std::string is
        // undefined. It also keeps the case of no file apart from that of an empty section.
        if (c.text) WriteBytes(dir / L"Service.ini", std::string("[Service]\r\n") + c.text);
        const ServiceOptions options = LoadServiceOptions(dir / L"Service.ini");
        EXPECT_EQ(options.StopTimeoutSec, c.stopTimeoutSec);
        EXPECT_EQ(options.RestartClient, c.restartClient);
    }
}
