// The /logon switch: how the password is read (pipes in every encoding a
// script may write, a console, the window) and which values are refused;
// then Service.exe itself, run through cmd as the guide shows.

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "LogonWindows.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "service/LogonSwitch.h"
#include "shared/ServiceIdentity.h"
#include "shared/LogonStore.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// Everything written into a pipe before the call; the reader gets its end.
struct Pipe {
    // The owner of `write` decides when a reader sees the end of the input: a read on `read` waits
    // for more bytes as long as a write end is open.
    plat::UniqueHandle read, write;
    Pipe() {
        HANDLE r = nullptr, w = nullptr;
        // The buffer is asked to be 64 KB because the tests fill a pipe before anything reads it,
        // all in one thread. A write larger than the free space would wait for a reader that never
        // comes.
        if (!::CreatePipe(&r, &w, nullptr, 1 << 16)) throw std::runtime_error("CreatePipe failed");
        read.reset(r);
        write.reset(w);
    }
    void Put(const std::string& bytes) {
        DWORD written = 0;
        ::WriteFile(write.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    std::string Drain() {
        // Our own write end has to go first. With it open, the read that follows the last byte
        // would block; with it closed, that read fails and ends the loop.
        write.reset();
        std::string bytes;
        char buffer[4096];
        DWORD got = 0;
        while (::ReadFile(read.get(), buffer, sizeof buffer, &got, nullptr) && got)
            bytes.append(buffer, got);
        return bytes;
    }
};

struct Outcome {
    // Stays -1 until RunLogonSwitch returns, so an outcome that was never filled in matches none
    // of the expected codes 0, 1 and 2.
    int code = -1;
    std::vector<InfobaseLogon> saved;
    std::wstring output, errors;
};

// Runs the switch with `input` piped in (none: no input handle at all).
Outcome RunSwitch(const std::vector<std::wstring>& args, const std::optional<std::string>& input,
                  UINT codePage = 1251, LogonIo io = {}) {
    Outcome outcome;
    Pipe in, out, err;
    if (input) {
        in.Put(*input);
        in.write.reset();
        io.Input = in.read.get();
    }
    io.Output = out.write.get();
    io.Errors = err.write.get();
    io.CodePage = codePage;
    io.Save = [&](const InfobaseLogon& logon) { outcome.saved.push_back(logon); };
    outcome.code = RunLogonSwitch(args, io);
    outcome.output = testing_support::Printed(out.Drain());
    outcome.errors = testing_support::Printed(err.Drain());
    return outcome;
}

std::string Utf16Bytes(const std::wstring& text) {
    // Copies the code units as they lie in memory; wchar_t is two bytes on Windows, low byte
    // first, so L"я" (U+044F) gives 4F 04. No mark and no terminator are added: a case that needs
    // the mark puts FF FE in front itself.
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

const std::vector<std::wstring> kAdmin = {L"/logon", L"ServiceAdmin"};

}  // namespace

TEST(LogonSwitch, PipedPasswordIsReadInTheEncodingItWasWritten) {
    const std::string bom16 = "\xFF\xFE";
    // Two cases fix the edges of a line. U+010A is stored as 0A 01, so a search for the byte 0x0A
    // would cut the password before its first character; lines must be split by code unit. And in
    // the code page 1251 case the space before the line end is part of the password: only the line
    // end is dropped, nothing is trimmed.
    struct Case {
        const char* name;
        std::string bytes;
        UINT codePage;
        std::wstring password;
    } cases[] = {
        {"UTF-8", "секрет\r\n", 1251, L"секрет"},
        {"UTF-8 with its mark", "\xEF\xBB\xBFсекрет\n", 866, L"секрет"},
        {"cmd on a Russian Windows: code page 866", "\xE1\xA5\xAA\xE0\xA5\xE2\r\n", 866, L"секрет"},
        {"cmd without a console: code page 1251", "\xF1\xE5\xEA\xF0\xE5\xF2 \r\n", 1251, L"секрет "},
        {"PowerShell's Unicode: UTF-16LE with its mark", bom16 + Utf16Bytes(L"секрет\r\n"), 866,
         L"секрет"},
        {"UTF-16LE: a byte 0x0A inside a character ends no line", bom16 + Utf16Bytes(L"\u010Aя\r\nnext"),
         866, L"\u010Aя"},
        {"only the first line counts", "first\nsecond\n", 1251, L"first"},
        {"an empty line is an empty password", "\r\n", 1251, L""},
        {"the input may end without a line end", "abc", 1251, L"abc"},
        // Valid UTF-8 too, but read so it is no text a person types ("⮪2025").
        {"code page 866 bytes that are valid UTF-8",
         "\xE2\xAE\xAA"
         "2025\r\n",
         866, L"ток2025"},
        {"UTF-8 that code page 866 reads as box drawing", "пароль\r\n", 866, L"пароль"},
        {"a UTF-8 console (chcp 65001)", "пароль\r\n", 65001, L"пароль"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = RunSwitch(kAdmin, c.bytes, c.codePage);
        EXPECT_EQ(o.code, 0) << plat::ToUtf8(o.errors);
        // Stops this test if nothing was saved, because the next lines index `saved[0]`.
        ASSERT_EQ(o.saved.size(), 1u);
        EXPECT_EQ(o.saved[0].User, L"ServiceAdmin");
        EXPECT_EQ(o.saved[0].Password, c.password);
        // Compared whole, not searched: this one line is all that may be printed, so the password
        // cannot appear beside it.
        EXPECT_EQ(o.output, L"Вход в информационную базу сохранён для пользователя ServiceAdmin.\r\n");
    }
}

TEST(LogonSwitch, BytesThatAreNoTextSaveNothing) {
    const std::string bom16 = "\xFF\xFE";
    // Each case breaks the rules of the encoding it is read in. F1 opens a four-byte UTF-8
    // sequence and needs a byte from 80 to BF next, but E5 follows. After a UTF-8 mark those bytes
    // are refused even though code page 1251 would read them as "сек": a mark settles the encoding
    // and there is no second try.
    struct Case {
        const char* name;
        std::string bytes;
        UINT codePage;
        const wchar_t* says;
    } cases[] = {
        {"not UTF-8 after a UTF-8 mark", "\xEF\xBB\xBF\xF1\xE5\xEA\r\n", 1251, L"в UTF-8 (по метке"},
        {"a UTF-8 console (chcp 65001), bytes not UTF-8", "\xF1\xE5\xEA\r\n", 65001,
         L"ни в UTF-8, ни в кодовой странице 65001"},
        {"a byte code page 1251 does not define", "ab\x98\r\n", 1251, L"кодовой странице 1251"},
        {"a Shift-JIS lead byte without its second byte", "a\x81\r\n", 932, L"кодовой странице 932"},
        {"UTF-16LE: half a code unit", bom16 + "a", 866, L"в UTF-16LE"},
        {"UTF-16LE: a lone surrogate", bom16 + Utf16Bytes(L"a\xD800\n"), 866, L"в UTF-16LE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = RunSwitch(kAdmin, c.bytes, c.codePage);
        // Code 2 stands for a password or user that was given and refused; the window tests below
        // expect 1 where no password was given at all.
        EXPECT_EQ(o.code, 2);
        EXPECT_TRUE(o.saved.empty());
        EXPECT_NE(o.errors.find(L"Пароль не сохранён"), std::wstring::npos) << plat::ToUtf8(o.errors);
        EXPECT_NE(o.errors.find(c.says), std::wstring::npos) << plat::ToUtf8(o.errors);
        // The refusal goes to the error stream alone, so a script that reads the normal output
        // sees nothing.
        EXPECT_EQ(o.output, L"");
    }
}

TEST(LogonSwitch, BytesThatReadAsTextTwoWaysSaveNothingAndSayHowToGiveThem) {
    // E3 A6 A5 decodes in UTF-8 to the single character U+39A5, and in code page 866 to the three
    // letters у, ж, е; neither reading can be ruled out. Compare "секрет" in UTF-8 under page
    // 1251, accepted in the first test: its last byte, 0x82, is a low quotation mark in that page,
    // not a letter.
    const struct {
        const char* name;
        std::string bytes;
        UINT codePage;
    } cases[] = {
        // "уже" in code page 866 is also a valid UTF-8 ideograph.
        {"code page 866 letters that are a UTF-8 ideograph", "\xE3\xA6\xA5\r\n", 866},
        // UTF-8 "пес" in code page 1251 reads "РїРµСЃ", letters too.
        {"UTF-8 that code page 1251 reads as letters", "пес\r\n", 1251},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = RunSwitch(kAdmin, c.bytes, c.codePage);
        EXPECT_EQ(o.code, 2);
        EXPECT_TRUE(o.saved.empty());
        // The page in the message must be the one handed in, 866 or 1251 here, so that the user
        // learns which two readings collided.
        EXPECT_NE(o.errors.find(L"и в UTF-8, и в кодовой странице " + std::to_wstring(c.codePage)),
                  std::wstring::npos)
            << plat::ToUtf8(o.errors);
        // The message has to name both ways out: send the bytes with a byte order mark, or type
        // the password in the window.
        EXPECT_NE(o.errors.find(L"меткой порядка байтов"), std::wstring::npos);
        EXPECT_NE(o.errors.find(L"в окне"), std::wstring::npos);
        // With the mark, the same UTF-8 bytes are taken.
        if (c.codePage == 1251) {
            // Only the 1251 case is repeated, since its bytes are meant as UTF-8. A UTF-8 mark
            // before the 866 case would turn "уже" into the ideograph.
            const Outcome marked = RunSwitch(kAdmin, "\xEF\xBB\xBF" + c.bytes, c.codePage);
            EXPECT_EQ(marked.code, 0);
            ASSERT_EQ(marked.saved.size(), 1u);
            EXPECT_EQ(marked.saved[0].Password, L"пес");
        }
    }
}

TEST(LogonSwitch, ValuesTheClientsCommandLineCouldNotCarryAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::wstring> args;
        std::string input;
        int code;
        const wchar_t* says;
    } cases[] = {
        {"password ending in a backslash", kAdmin, "pass\\\r\n", 2,
         L"Пароль не может оканчиваться обратной косой чертой"},
        {"password of backslashes", kAdmin, "\\\\\n", 2, L"Пароль не может оканчиваться"},
        {"password with a quote", kAdmin, "pa\"ss\n", 2, L"Пароль не может содержать кавычки"},
        {"user ending in a backslash",
         {L"/logon", L"DOMAIN\\"},
         "pass\n",
         2,
         L"Имя пользователя не может оканчиваться обратной косой чертой"},
        {"user with a control character",
         {L"/logon", L"Ad\tmin"},
         "pass\n",
         2,
         L"Имя пользователя не может содержать"},
        {"a backslash inside is fine", {L"/logon", L"DOMAIN\\user"}, "pa\\ss\n", 0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = RunSwitch(c.args, c.input);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.saved.size(), c.code == 0 ? 1u : 0u);
        // For the accepted case `says` is empty, and an empty string is found at position 0 of any
        // text, so this line checks the refused cases only.
        EXPECT_NE(o.errors.find(c.says), std::wstring::npos) << plat::ToUtf8(o.errors);
        EXPECT_EQ(o.errors.find(L"pass"), std::wstring::npos) << "the password is never shown";
    }
}

TEST(LogonSwitch, WithoutInputOrConsoleAsksInTheWindowWhereSomeoneCanAnswer) {
    struct Case {
        const char* name;
        bool window;  // a person could answer a window
        bool confirms;
        int code;
        const wchar_t* says;
    } cases[] = {
        {"confirmed", true, true, 0, L"Вход в информационную базу сохранён для пользователя Регламент."},
        {"cancelled", true, false, 1, L"Пароль не введён"},
        {"nobody to ask (a service's desktop)", false, false, 1, L"Пароль не получен"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty when the window is never asked, which is what the third case expects.
        std::wstring askedFor;
        std::vector<std::pair<std::wstring, bool>> shown;
        LogonIo io;
        // Leaving AskInWindow unset is how a caller tells the switch that there is nobody to ask;
        // it then has to end with code 1 and a message instead of waiting.
        if (c.window)
            io.AskInWindow = [&](const std::wstring& user, std::wstring& password) {
                askedFor = user;
                // Filled in even when the answer is "cancelled", so that case also proves that the
                // returned flag decides, not the text left in `password`.
                password = L"из окна";
                return c.confirms;
            };
        io.ShowMessage = [&](const std::wstring& text, bool error) { shown.emplace_back(text, error); };
        Outcome outcome;
        // No handle at all: the messages go to the desktop.
        io.Save = [&](const InfobaseLogon& logon) { outcome.saved.push_back(logon); };
        // Input, Output and Errors are all left unset here, unlike in RunSwitch, so ShowMessage is
        // the one way left for the result to reach the user.
        outcome.code = RunLogonSwitch({L"/logon", L"Регламент"}, io);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(askedFor, c.window ? L"Регламент" : L"");
        ASSERT_EQ(outcome.saved.size(), c.code == 0 ? 1u : 0u);
        if (c.code == 0) {
            EXPECT_EQ(outcome.saved[0].Password, L"из окна");
        }
        // Exactly one box for each outcome, success included; its second value marks it as an
        // error whenever the exit code is not 0.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].first.find(c.says), std::wstring::npos) << plat::ToUtf8(shown[0].first);
        EXPECT_EQ(shown[0].second, c.code != 0);
        EXPECT_NE(shown[0].first.back(), L'\n') << "a box, not a console line";
    }
}

// Service.exe itself.

namespace {

std::wstring ServiceExe() {
    std::wstring path;
    // Builds a Windows path from the one set at build time: "/build/Service.exe" becomes
    // "Z:\build\Service.exe", Z: being the drive under which Wine shows the Unix root. Characters
    // are widened one by one, so the path has to be ASCII.
    for (const char* p = SERVICE_EXE; *p; ++p) path += static_cast<wchar_t>(*p == '/' ? '\\' : *p);
    return SERVICE_EXE[0] == '/' ? L"Z:" + path : path;
}

using testing_support::Child;
using testing_support::WaitExit;

// Started with no standard handles, as from a shortcut or the Run box;
// `out` (if given) becomes its standard output and error.
Child Start(const std::wstring& commandLine, HANDLE out = nullptr) {
    testing_support::ChildStart how;
    how.standardHandles = true;
    // One handle serves as both output and error, so a check on the file finds a message from
    // either stream.
    how.output = out;
    how.error = out;
    return testing_support::StartChild(commandLine, how);
}

// The real store under HKLM, emptied before and after.
struct StoreTest : ::testing::Test {
    // The result is ignored because a missing key is the normal case. The key is the one of the
    // default identity, so running these tests deletes a logon that was stored for it on this
    // machine, and they need the right to change HKLM.
    StoreTest() { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, ServiceIdentity().LogonKeyPath().c_str()); }
    ~StoreTest() override {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, ServiceIdentity().LogonKeyPath().c_str());
    }
    static bool Stored() {
        HKEY key = nullptr;
        // Asks only whether the key opens, not what is in it: after a refusal or a cancel not even
        // an empty key may be left.
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, ServiceIdentity().LogonKeyPath().c_str(), 0, KEY_READ,
                            &key) != ERROR_SUCCESS)
            return false;
        ::RegCloseKey(key);
        return true;
    }
    TempDir dir{L"logon"};
};

// This process in a console of its own (Wine gives a test none), or in
// none. False when the console cannot be made.
bool UseConsole(bool console) {
    ::FreeConsole();
    // A process can be attached to one console at a time, and AllocConsole fails while it has one,
    // so the old one is always let go first. Children started later share the new console, and
    // AllocConsole points this process's standard handles at it.
    return !console || ::AllocConsole();
}

}  // namespace

TEST(ServiceExe, IsAWindowsSubsystemProgram) {
    const std::string image = ReadBytes(ServiceExe());
    ASSERT_GT(image.size(), 0x200u) << "cannot read " << SERVICE_EXE;
    // The image starts with the DOS header, whose e_lfanew is the file offset of the NT headers.
    // Each signature is checked before the fields behind it are used.
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    ASSERT_LT(static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64), image.size());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    // Windows opens no console for a program of this subsystem, so a start from a shortcut shows
    // no black window. The price is that the switch must find its parent's console or a dialog by
    // itself, which the tests below exercise.
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// The guide's example as written, through cmd: without a console cmd writes
// the ANSI code page (1251 here), in a console its code page (866 here, as
// on a Russian Windows). Either way the stored password is exactly what was
// echoed, and a refused one leaves the store as it was.
TEST_F(StoreTest, GuideExampleThroughCmdStoresExactlyWhatWasEchoed) {
    struct Case {
        const wchar_t* echoed;
        DWORD code;
        const wchar_t* says;
    } cases[] = {
        {L"секрет", 0, L"Вход в информационную базу сохранён для пользователя ServiceAdmin."},
        {L"secret", 0, L"Вход в информационную базу сохранён для пользователя ServiceAdmin."},
        {L"abc\\", 2, L"Пароль не может оканчиваться обратной косой чертой"},
    };
    for (const bool console : {false, true}) {
        ASSERT_TRUE(UseConsole(console)) << "no console for the test: " << ::GetLastError();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(console ? "in a console: " : "no console: ") +
                         plat::ToUtf8(c.echoed));
            ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, ServiceIdentity().LogonKeyPath().c_str());
            const std::wstring outPath = dir / L"out.txt";
            SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
            plat::UniqueFile out(::CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                               CREATE_ALWAYS, 0, nullptr));
            ASSERT_TRUE(out);
            const std::wstring line = L"cmd /c \"echo " + std::wstring(c.echoed) + L"| \"" +
                                      ServiceExe() + L"\" /logon ServiceAdmin\"";
            const Child cmd = Start(line, out.get());
            EXPECT_EQ(WaitExit(cmd, 30000), c.code);
            out.reset();
            const std::wstring said = testing_support::Printed(ReadBytes(outPath));
            EXPECT_NE(said.find(c.says), std::wstring::npos) << plat::ToUtf8(said);
            if (c.code == 0) {
                const InfobaseLogon logon = LoadLogon();
                EXPECT_EQ(logon.User, L"ServiceAdmin");
                EXPECT_EQ(logon.Password, c.echoed);
            } else {
                EXPECT_FALSE(Stored());
            }
        }
    }
}

// Started from a console with nothing piped in, it prompts in the parent's
// console and the typed password is not echoed there.
TEST_F(StoreTest, PromptsInTheParentsConsoleWithoutEcho) {
    ASSERT_TRUE(UseConsole(true)) << "no console for the test: " << ::GetLastError();
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    ::FlushConsoleInputBuffer(input);
    // The password is typed ahead. The records go into the input buffer of this console before the
    // child starts, and the child, attached to the same console, finds them there when it prompts.
    std::vector<INPUT_RECORD> keys;
    for (wchar_t ch : std::wstring(L"секрет\r")) {
        INPUT_RECORD key{};
        key.EventType = KEY_EVENT;
        key.Event.KeyEvent.bKeyDown = TRUE;
        key.Event.KeyEvent.wRepeatCount = 1;
        // Only Enter needs a key code here; the letters are carried by UnicodeChar, whatever the
        // keyboard layout.
        key.Event.KeyEvent.wVirtualKeyCode = ch == L'\r' ? VK_RETURN : 0;
        key.Event.KeyEvent.uChar.UnicodeChar = ch;
        keys.push_back(key);
        // Each key is pressed and then released, as a real one is: six letters and Enter make 14
        // records.
        key.Event.KeyEvent.bKeyDown = FALSE;
        keys.push_back(key);
    }
    DWORD written = 0;
    ASSERT_TRUE(::WriteConsoleInputW(input, keys.data(), static_cast<DWORD>(keys.size()), &written));
    const Child child = Start(L"\"" + ServiceExe() + L"\" /logon ServiceAdmin");
    EXPECT_EQ(WaitExit(child, 30000), 0u);
    EXPECT_EQ(LoadLogon().Password, L"секрет");
    // What the console shows: the prompt and the result, never the password.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE screen = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(screen, &info));
    // Covers the rows from the top to the one with the cursor: with 80 columns and the cursor in
    // row 2 that is 80 * 3 = 240 cells. The rows follow each other without line breaks, so a
    // message that wraps at the edge is still found whole.
    std::wstring shown(static_cast<size_t>(info.dwSize.X) * (info.dwCursorPosition.Y + 1), L' ');
    DWORD got = 0;
    ::ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()), COORD{0, 0},
                                  &got);
    // Finding the prompt also proves that the screen was really read; without it the check below,
    // that the password is absent, would pass on a blank buffer.
    EXPECT_NE(shown.find(L"Пароль: "), std::wstring::npos) << plat::ToUtf8(shown);
    EXPECT_NE(shown.find(L"сохранён для пользователя ServiceAdmin"), std::wstring::npos);
    EXPECT_EQ(shown.find(L"секрет"), std::wstring::npos) << "echoed";
}

// Started with no console anywhere (a shortcut, the Run box), it asks in the
// logon dialog: the user as given, fixed; the password masked; a value the
// client could not take refused with the reason, the dialog kept open.
TEST_F(StoreTest, AsksInTheLogonDialogWithoutAConsole) {
    ASSERT_TRUE(UseConsole(false));
    const std::wstring caption = L"Вход в информационную базу";
    const Child child = Start(L"\"" + ServiceExe() + L"\" /logon Регламент");
    HWND dialog = nullptr;
    // The dialog belongs to another process and appears some time after the start, so the test
    // polls for it by process id and caption.
    ASSERT_TRUE(
        WaitUntil([&] { return (dialog = FindTopWindow(child.pid, caption)) != nullptr; }, 20000))
        << "no dialog";
    const HWND user = ::GetDlgItem(dialog, 101), password = ::GetDlgItem(dialog, 102);
    EXPECT_EQ(TextOf(user), L"Регламент");
    EXPECT_TRUE(::GetWindowLongW(user, GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(::GetWindowLongW(password, GWL_STYLE) & ES_PASSWORD);
    EXPECT_FALSE(IsShown(::GetDlgItem(dialog, 104))) << "no stored password to clear here";
    EXPECT_FALSE(IsShown(::GetDlgItem(dialog, 105))) << "the switch sets the logon only";

    // Refused: a box owned by the dialog says why; the dialog stays.
    TypeInto(password, L"секрет\\");
    ::PostMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    // The click was posted, not sent: a sent one would return only once the message box it opens
    // is closed, and it is this thread that has to find and close that box.
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (box = OwnedPopup(dialog)) != nullptr; }, 10000));
    const std::wstring boxTexts = AllTexts(box);
    EXPECT_NE(boxTexts.find(L"Пароль не может оканчиваться обратной косой чертой"), std::wstring::npos)
        << plat::ToUtf8(boxTexts);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    // A modal box disables its owner and enables it again on closing. Waiting for that keeps the
    // next text and click from reaching a dialog that does not take input yet.
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(dialog) != FALSE; }, 10000));
    EXPECT_TRUE(::IsWindow(dialog));
    EXPECT_FALSE(Stored());

    // The stored password is compared whole at the end, so this text has to replace the refused
    // one in the field, not follow it.
    TypeInto(password, L"секрет");
    ::PostMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    // No console to print to: the outcome shows in a box of its own.
    HWND done = nullptr;
    ASSERT_TRUE(
        WaitUntil([&] { return (done = FindTopWindow(child.pid, L"Service")) != nullptr; }, 10000));
    const std::wstring doneTexts = AllTexts(done);
    EXPECT_NE(doneTexts.find(L"сохранён для пользователя Регламент"), std::wstring::npos)
        << plat::ToUtf8(doneTexts);
    ::PostMessageW(done, WM_COMMAND, IDOK, 0);
    // The program ends only after its last box is answered, so the box has to be closed before
    // this wait.
    EXPECT_EQ(WaitExit(child, 20000), 0u);
    const InfobaseLogon logon = LoadLogon();
    EXPECT_EQ(logon.User, L"Регламент");
    EXPECT_EQ(logon.Password, L"секрет");
}

TEST_F(StoreTest, ClosingTheLogonDialogSavesNothing) {
    ASSERT_TRUE(UseConsole(false));
    const Child child = Start(L"\"" + ServiceExe() + L"\" /logon Регламент");
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] { return (dialog = FindTopWindow(child.pid, L"Вход в информационную базу")) != nullptr; },
        20000));
    // A password is typed before cancelling, so that a save by mistake would have something to
    // store.
    TypeInto(::GetDlgItem(dialog, 102), L"не сохранять");
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    HWND box = nullptr;
    ASSERT_TRUE(
        WaitUntil([&] { return (box = FindTopWindow(child.pid, L"Service")) != nullptr; }, 10000));
    const std::wstring texts = AllTexts(box);
    EXPECT_NE(texts.find(L"Пароль не введён"), std::wstring::npos) << plat::ToUtf8(texts);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    // The same code as for a cancelled window in the in-process test: no password was given, which
    // is not the refusal that returns 2.
    EXPECT_EQ(WaitExit(child, 20000), 1u);
    EXPECT_FALSE(Stored());
}

// Nobody sees a window station other than the interactive one (a service's,
// a task's without a logged-on user): there the switch asks no one and ends
// at once, as with an empty input.
TEST_F(StoreTest, AsksNoOneWhereNoOneCanSeeAWindow) {
    ASSERT_TRUE(UseConsole(false));
    // The process id keeps the name from clashing with that of another test run on the same
    // machine.
    const std::wstring station = L"s1c-logon-" + std::to_wstring(::GetCurrentProcessId());
    const HWINSTA hidden = ::CreateWindowStationW(station.c_str(), 0, WINSTA_ALL_ACCESS, nullptr);
    ASSERT_NE(hidden, nullptr) << "cannot make a window station: " << ::GetLastError();
    const HWINSTA own = ::GetProcessWindowStation();
    // CreateDesktopW has no parameter for the station and creates the desktop in the one the
    // process is attached to, so the process moves there for that one call. It moves back before
    // the result is checked; otherwise a failed assertion would leave the later tests in the
    // hidden station.
    ASSERT_TRUE(::SetProcessWindowStation(hidden));
    const HDESK desk = ::CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ::SetProcessWindowStation(own);
    ASSERT_NE(desk, nullptr) << "cannot make its desktop: " << ::GetLastError();

    testing_support::ChildStart how;
    how.standardHandles = true;
    // The form is station\desktop, for example s1c-logon-1234\Default.
    how.desktop = station + L"\\Default";
    // The desktop and the station stay open until the child has ended, as they exist only while
    // something holds them.
    const Child child = testing_support::StartChild(L"\"" + ServiceExe() + L"\" /logon ServiceAdmin",
                                                    how);
    // A child that put up a dialog here would never get an answer; the wait would run out and
    // return something other than 1.
    EXPECT_EQ(WaitExit(child, 20000), 1u) << "it waited for an answer";
    EXPECT_FALSE(Stored());
    ::CloseDesktop(desk);
    ::CloseWindowStation(hidden);
}
