// What Service.exe prints, as the bytes a pipe gets: in the console's output
// code page, and with no console (as here, and under a scheduler) in the OEM
// code page, 866 under LANG=ru_RU.UTF-8. Wine without a console gives 0 for
// GetConsoleOutputCP; on Windows a program run from cmd has cmd's console and
// its code page: both end in OutputCodePage(). And /log, /version and a
// refused combination through the same pipe.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ConsoleOutput.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "service/LogSwitch.h"
#include "service/LogUnit.h"
#include "support/TestSupport.h"
#include "version.h"

namespace ts = testing_support;

namespace {

// Makes a Windows path of the build path: "/b/Service.exe" becomes "Z:\b\Service.exe", Z: being
// where Wine shows the Unix root, and a path with a drive letter only gets its slashes turned.
// Characters are widened one by one, which holds for ASCII paths.
std::wstring ServiceExe() {
    std::wstring path;
    for (const char* p = SERVICE_EXE; *p; ++p) path += static_cast<wchar_t>(*p == '/' ? '\\' : *p);
    return SERVICE_EXE[0] == '/' ? L"Z:" + path : path;
}

// code starts as STILL_ACTIVE, 259, so a run that never got going cannot pass for one of the
// expected exit codes 0, 1 or 2.
struct Printout {
    DWORD code = STILL_ACTIVE;
    std::string bytes;
};

// Service.exe with `switches`, its output and errors into one pipe.
Printout RunThroughPipe(const std::wstring& switches) {
    // The handles must be inheritable for the child to write into the pipe; the read end is taken
    // out of the inheritance again below.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &inherit, 1 << 16)) {
        ADD_FAILURE() << "CreatePipe failed: " << ::GetLastError();
        return {};
    }
    plat::UniqueHandle readEnd(read), writeEnd(write);
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    ts::ChildStart how;
    how.standardHandles = true;
    how.output = write;
    how.error = write;
    const ts::Child child = ts::StartChild(L"\"" + ServiceExe() + L"\" " + switches, how);
    // The child has its own copy of the write end. While this one stayed open, ReadFile would go
    // on waiting after the child's exit and never report the end.
    writeEnd.reset();
    Printout out;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got) out.bytes.append(buffer, got);
    // The exit is awaited only after the pipe is drained. In the other order a child printing more
    // than the pipe's buffer holds would block on its write, and neither side would go on.
    out.code = ts::WaitExit(child, 30000);
    return out;
}

// The OEM code page of a Russian system, which the tests' locale gives.
bool OutputIs866() {
    if (plat::OutputCodePage() == 866) return true;
    std::printf("output code page %u, not 866: the literal bytes are not checked\n",
                plat::OutputCodePage());
    return false;
}

TEST(ConsoleOutput, TextIsEncodedInTheCodePageAsked) {
    struct Case {
        UINT codePage;
        const wchar_t* text;
        std::string bytes;
    };
    const Case cases[] = {
        {866, L"не установлена", "\xAD\xA5 \xE3\xE1\xE2\xA0\xAD\xAE\xA2\xAB\xA5\xAD\xA0"},
        {866, L"Ёё", "\xF0\xF1"},
        {866, L"€", "?"},  // what the code page lacks
        {1251, L"Старт", "\xD1\xF2\xE0\xF0\xF2"},
        {CP_UTF8, L"Старт €", "\xD0\xA1\xD1\x82\xD0\xB0\xD1\x80\xD1\x82 \xE2\x82\xAC"},
        {866, L"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " " + plat::ToUtf8(c.text));
        EXPECT_EQ(plat::EncodeForOutput(c.text, c.codePage), c.bytes);
        // A lost character cannot come back: "€" became "?" in 866 and would decode as "?", so the
        // way back is left out for that case.
        if (c.bytes != "?") {
            EXPECT_EQ(plat::DecodeOutput(c.bytes, c.codePage), c.text);
        }
    }
}

TEST(ConsoleOutput, ServiceExeWritesThePipeInTheOutputCodePage) {
    // Spells out the rule in API calls: the console's code page, or the OEM one when there is no
    // console. It is asserted first because the expected bytes below are built with
    // OutputCodePage().
    ASSERT_EQ(::GetConsoleOutputCP() == 0 ? ::GetOEMCP() : ::GetConsoleOutputCP(),
              plat::OutputCodePage());
    const Printout status = RunThroughPipe(L"/status /instance NoSuchOne");
    EXPECT_EQ(status.code, 1u);
    EXPECT_EQ(status.bytes,
              plat::EncodeForOutput(L"Service1C_NoSuchOne: не установлена\r\n", plat::OutputCodePage()));
    if (OutputIs866()) {
        EXPECT_EQ(status.bytes,
                  "Service1C_NoSuchOne: \xAD\xA5 \xE3\xE1\xE2\xA0\xAD\xAE\xA2\xAB\xA5\xAD\xA0\r\n");
    }

    // A refused combination: exit 2, the reason and the usage, nothing run.
    const Printout refused = RunThroughPipe(L"/status /install");
    EXPECT_EQ(refused.code, 2u);
    const std::wstring said = ts::Printed(refused.bytes);
    // Only the beginning is compared, so the rest of the usage text may change without breaking
    // this test.
    EXPECT_EQ(said.rfind(L"Ключи /status и /install не сочетаются\r\nИспользование: Service.exe", 0), 0u)
        << plat::ToUtf8(said);
    if (OutputIs866()) {
        EXPECT_EQ(refused.bytes.rfind("\x8A\xAB\xEE\xE7\xA8 /status \xA8 /install", 0), 0u);
    }

    const Printout version = RunThroughPipe(L"/version");
    EXPECT_EQ(version.code, 0u);
    // The version line is plain ASCII and has the same bytes in either code page, so it is
    // compared without encoding.
    EXPECT_EQ(version.bytes, "Service1C " SERVICE1C_VERSION_TEXT "\r\n");
}

// Sets only the date; the weekday and the time stay 0, so the result suits code that reads year,
// month and day.
SYSTEMTIME Day(WORD year, WORD month, WORD day) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    return t;
}

// The text's UTF-16 units as raw bytes, two for each, with no byte order mark and no terminating
// zero.
std::string Utf16(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

TEST(LogSwitch, TheLastDaysOldestFirstEachLineWithItsDay) {
    ts::TempDir dir(L"logdays");
    const std::wstring folder = dir.Path();
    // Over a month's and a year's end; the day between has no file.
    ts::WriteBytes(folder + LogWriter::FileNameFor(Day(2026, 12, 30)),
                   Utf16(L"23:59:59.999 : Старт 1c...\r\n"));
    ts::WriteBytes(folder + LogWriter::FileNameFor(Day(2027, 1, 1)),
                   Utf16(L"00:00:00.001 : Termination\r\n\r\n00:00:01.000 : 1c остановлено..."));
    // found is an output that counts the days with a file, not the days asked for: 30 and 31
    // December and 1 January are three days, but it becomes 2.
    size_t found = 0;
    // An empty line in the log still gets its day, and the last line, written without a line end,
    // gets one. Otherwise the next day's first line could run on behind it.
    EXPECT_EQ(ReadLogDays(folder, Day(2027, 1, 1), 3, found),
              L"2026.12.30 23:59:59.999 : Старт 1c...\r\n2027.01.01 00:00:00.001 : Termination\r\n"
              L"2027.01.01 \r\n2027.01.01 00:00:01.000 : 1c остановлено...\r\n");
    EXPECT_EQ(found, 2u);
    // The count includes the end day, so 1 means that day alone and the December file is left out.
    EXPECT_EQ(ReadLogDays(folder, Day(2027, 1, 1), 1, found),
              L"2027.01.01 00:00:00.001 : Termination\r\n2027.01.01 \r\n2027.01.01 00:00:01.000 : 1c "
              L"остановлено...\r\n");
    EXPECT_EQ(ReadLogDays(folder, Day(2026, 12, 31), 1, found), L"");
    // found must be set back to 0 on each call, as it still holds a count from the call before.
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(ReadLogDays(folder, Day(2026, 3, 1), 366, found), L"");  // a leap year's end before it
}

TEST(LogSwitch, DaysAreOneByDefaultAndOneToThreeHundredSixtySix) {
    using Args = std::vector<std::wstring>;
    // The second value is the expected result, where 0 stands for a refused argument, which works
    // because 0 is no valid count. Leading zeros are accepted, so "007" gives 7, while "2x" is
    // refused as a whole and not read as 2.
    const std::pair<Args, DWORD> cases[] = {
        {{L"/log"}, 1},
        {{L"/log", L"/days", L"1"}, 1},
        {{L"/log", L"/days", L"366"}, 366},
        {{L"/log", L"/days", L"007"}, 7},
        {{L"/log", L"/days", L"0"}, 0},
        {{L"/log", L"/days", L"367"}, 0},
        {{L"/log", L"/days", L"-1"}, 0},
        {{L"/log", L"/days", L"2x"}, 0},
        {{L"/log", L"/days", L"1000"}, 0},
    };
    for (const auto& [args, days] : cases)
        EXPECT_EQ(LogDaysArgument(args), days) << plat::ToUtf8(args.back());
}

TEST(LogSwitch, ServiceExePrintsTheInstancesDaysThroughAPipe) {
    const std::wstring folder = ServiceLogFolder(ServiceIdentity(L"LogPipe"));
    EXPECT_NE(folder.find(L"\\Temp\\!1C Log Files\\LogPipe\\"), std::wstring::npos)
        << plat::ToUtf8(folder);
    // Only the file written here: the days of an earlier run are gone.
    ts::RemoveTree(folder);
    ::CreateDirectoryW(folder.substr(0, folder.size() - std::wstring(L"LogPipe\\").size()).c_str(),
                       nullptr);
    // CreateDirectoryW makes one level at a time, so the parent, the path less "LogPipe\", was
    // created just before. A folder that already exists is as good as a new one.
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    SYSTEMTIME today{};
    ::GetLocalTime(&today);
    const std::wstring file = folder + LogWriter::FileNameFor(today);
    // The day's file as the service writes it, held open for writing meanwhile.
    ts::WriteBytes(file, Utf16(L"10:00:00.000 : Старт 1c...\r\n10:00:01.000 : Thread Tarminated\r\n"));
    // The handle has write access, so a reader that does not itself share writing would get a
    // sharing violation. The run below must print the log all the same.
    const plat::UniqueFile held(::CreateFileW(file.c_str(), FILE_APPEND_DATA,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                              0, nullptr));
    ASSERT_TRUE(held);

    // Yesterday has no file and adds nothing to the output. Asking for two days also keeps the
    // file in range if midnight passes between writing it and this run.
    const Printout log = RunThroughPipe(L"/log /instance LogPipe /days 2");
    EXPECT_EQ(log.code, 0u);
    wchar_t date[16];
    std::swprintf(date, 16, L"%04u.%02u.%02u ", today.wYear, today.wMonth, today.wDay);
    const std::wstring expected = std::wstring(date) + L"10:00:00.000 : Старт 1c...\r\n" + date +
                                  L"10:00:01.000 : Thread Tarminated\r\n";
    EXPECT_EQ(log.bytes, plat::EncodeForOutput(expected, plat::OutputCodePage()));
    if (OutputIs866()) {
        EXPECT_NE(log.bytes.find("10:00:00.000 : \x91\xE2\xA0\xE0\xE2 1c...\r\n"), std::string::npos);
    }

    const Printout none = RunThroughPipe(L"/log /instance NoLogHere");
    // No log for the days asked gives exit code 1, as /status does for a service that is not
    // installed; 2 is kept for switches that are refused, as in the next run.
    EXPECT_EQ(none.code, 1u);
    EXPECT_EQ(ts::Printed(none.bytes).rfind(L"Журнала за эти дни нет в папке ", 0), 0u);
    const Printout wrong = RunThroughPipe(L"/log /instance LogPipe /days 0");
    EXPECT_EQ(wrong.code, 2u);
    EXPECT_EQ(ts::Printed(wrong.bytes).rfind(L"Ключ /days: число дней от 1 до 366\r\nИспользование:", 0),
              0u);
    ::DeleteFileW(file.c_str());
    ::RemoveDirectoryW(folder.c_str());
}

}  // namespace
