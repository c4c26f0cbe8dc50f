// Opt-in removal of the log's old day's files: only the log's own names, in
// its own folder, never through a link. Links are planted as a local user
// would (on Wine, on the Unix side).

#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "platform/Lock.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "service/LogRetention.h"
#include "service/LogUnit.h"
#include "support/TestSupport.h"

namespace ts = testing_support;

namespace {

const std::wstring kTail = L"_1CVantrelService_Log.txt";

SYSTEMTIME Day(WORD year, WORD month, WORD day) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = 12;
    return t;
}

std::set<std::wstring> Names(const std::wstring& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found{};
    plat::UniqueFind search(::FindFirstFileW((folder + L"*").c_str(), &found));
    if (!search) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.insert(name);
    } while (::FindNextFileW(search.get(), &found));
    return names;
}

TEST(LogRetention, DeletesOnlyTheLogsOwnOldFilesAndNoLinks) {
    ts::TempDir logs(L"logs");
    ts::TempDir elsewhere(L"victims");
    const std::wstring victim = elsewhere / L"2020.02.02" + kTail;
    const std::wstring victim2 = elsewhere / L"precious.dat";
    ts::WriteBytes(victim, "precious");
    ts::WriteBytes(victim2, "precious");

    const std::set<std::wstring> kept = {
        L"2026.12.25" + kTail,  // today
        L"2026.12.22" + kTail,  // three days before: not older than three days
        L"2026.12.26" + kTail,  // a day ahead (a clock put back)
        L"2020.01.01_other.txt", L"notes.txt",
        L"2020.13.45" + kTail,  // no such day
        L"2020.1.1" + kTail,     L"x2020.01.01" + kTail, L"2020.01.01" + kTail + L".bak",
        L"2020.02.02" + kTail,  // a link to a file elsewhere
        L"2020.02.03" + kTail,  // a dangling link
        L"2020.03.03" + kTail,  // a second name of a file elsewhere
        L"2020.04.04" + kTail,  // a folder
    };
    for (const std::wstring& name : kept) {
        if (name.rfind(L"2020.0", 0) == 0 && name.size() == 10 + kTail.size())
            continue;  // planted below
        ts::WriteBytes(logs / name, "kept");
    }
    ASSERT_TRUE(ts::MakeLink(logs / L"2020.02.02" + kTail, victim, false)) << "cannot plant the link";
    ASSERT_TRUE(ts::MakeLink(logs / L"2020.02.03" + kTail, elsewhere / L"gone.txt", false))
        << "cannot plant the link";
    ASSERT_TRUE(ts::MakeHardLink(logs / L"2020.03.03" + kTail, victim2)) << "cannot plant the link";
    ASSERT_TRUE(::CreateDirectoryW((logs / L"2020.04.04" + kTail).c_str(), nullptr));
    ts::WriteBytes(logs / L"2020.04.04" + kTail + L"\\inside.txt", "kept");
    for (const wchar_t* old : {L"2026.12.21", L"2025.01.01"}) ts::WriteBytes(logs / old + kTail, "old");

    // Wine lists no dangling link; Windows does.
    const auto listed = [&] {
        std::set<std::wstring> names = Names(logs.Path());
        names.erase(L"2020.02.03" + kTail);
        return names;
    };
    std::set<std::wstring> expected = kept;
    expected.erase(L"2020.02.03" + kTail);

    // KeepDays=0 keeps every file.
    EXPECT_EQ(DeleteOldLogFiles(logs.Path(), Day(2026, 12, 25), 0), 0u);
    EXPECT_EQ(listed().size(), expected.size() + 2);

    EXPECT_EQ(DeleteOldLogFiles(logs.Path(), Day(2026, 12, 25), 3), 2u);
    EXPECT_EQ(listed(), expected);
    EXPECT_EQ(ts::ReadBytes(victim), "precious");
    EXPECT_EQ(ts::ReadBytes(victim2), "precious");
    EXPECT_EQ(ts::ReadBytes(logs / L"2020.03.03" + kTail), "precious");
    EXPECT_TRUE(plat::FileExists(logs / L"2020.04.04" + kTail + L"\\inside.txt"));
    ts::RemoveLink(logs / L"2020.02.02" + kTail);
    ts::RemoveLink(logs / L"2020.02.03" + kTail);
}

TEST(LogRetention, WindowsPicturesGoWithTheirDaysAndOnlyThey) {
    ts::TempDir logs(L"pictures");
    ts::TempDir elsewhere(L"victims");
    const std::wstring tail = L"_1CVantrelService_Window.png";
    const std::wstring victim = elsewhere / L"precious.png";
    ts::WriteBytes(victim, "precious");
    SYSTEMTIME at = Day(2026, 12, 21);
    at.wMinute = 5;
    at.wMilliseconds = 7;
    const std::set<std::wstring> old = {LogWriter::PictureNameFor(at),
                                        LogWriter::PictureNameFor(at, 12)};
    const std::set<std::wstring> kept = {
        LogWriter::PictureNameFor(Day(2026, 12, 24)),  // within the days kept
        L"2020.01.01_12.00.00" + tail,                 // no milliseconds: not our name
        L"2020.01.01_25.00.00.000" + tail,             // no such hour
        L"2020.01.01_12.00.00.000-" + tail,            // no number after the dash
        L"2020.01.01_12.00.00.000-1" + tail,           // the first picture has no number
        L"2020.01.01_12.00.00.000" + tail + L".bak",
    };
    for (const std::wstring& name : old) ts::WriteBytes(logs / name, "old");
    for (const std::wstring& name : kept) ts::WriteBytes(logs / name, "kept");
    const std::wstring linked = L"2020.02.02_12.00.00.000" + tail;
    ASSERT_TRUE(ts::MakeLink(logs / linked, victim, false)) << "cannot plant the link";
    std::set<std::wstring> expected = kept;
    expected.insert(linked);

    EXPECT_EQ(DeleteOldLogFiles(logs.Path(), Day(2026, 12, 25), 3), 2u);
    EXPECT_EQ(Names(logs.Path()), expected);
    EXPECT_EQ(ts::ReadBytes(victim), "precious");
    ts::RemoveLink(logs / linked);
}

TEST(LogRetention, LogFolderThatIsALinkIsLeftAlone) {
    ts::TempDir real(L"real logs");
    ts::TempDir parent(L"parent");
    ts::WriteBytes(real / L"2020.01.01" + kTail, "old");
    const std::wstring linked = parent / L"logs";
    ASSERT_TRUE(ts::MakeLink(linked, real.Path(), true)) << "cannot make the folder link";
    EXPECT_EQ(DeleteOldLogFiles(linked + L"\\", Day(2026, 12, 25), 1), 0u);
    EXPECT_TRUE(plat::FileExists(real / L"2020.01.01" + kTail));
    ts::RemoveLink(linked);
}

// The writer looks at the first line of the process and of each new day only,
// and the log says how many went.
TEST(LogRetention, WriterDeletesAtItsFirstLineAndAtTheFirstLineOfADay) {
    ts::TempDir temp(L"ret");
    ts::ScopedEnv tmp(L"TMP", temp.Path());
    ts::ScopedEnv tempVar(L"TEMP", temp.Path());
    const std::wstring folder = LogWriter::LogFolder();
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    SYSTEMTIME now = Day(2026, 12, 25);
    DWORD keepDays = 2;
    plat::CriticalSection lock;
    LogEnvironment env;
    env.now = [&] { return now; };
    env.keepDays = [&] { return keepDays; };
    LogWriter log(lock, env);

    ts::WriteBytes(folder + L"2026.12.20" + kTail, "old");
    ts::WriteBytes(folder + L"2026.12.21" + kTail, "old");
    log.Write(L"первая");
    EXPECT_FALSE(plat::FileExists(folder + L"2026.12.20" + kTail));
    ts::WriteBytes(folder + L"2026.12.20" + kTail, "old");  // not looked for again today
    log.Write(L"вторая");
    EXPECT_TRUE(plat::FileExists(folder + L"2026.12.20" + kTail));
    now = Day(2026, 12, 26);
    log.Write(L"третья");
    EXPECT_FALSE(plat::FileExists(folder + L"2026.12.20" + kTail));

    const auto messages = [&](const std::wstring& day) {
        std::wstring text = ts::ReadUtf16(folder + day + kTail), lines;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find(L"\r\n", at);
            lines += text.substr(at + 15, end - at - 15) + L"\n";
            at = end + 2;
        }
        return lines;
    };
    const std::wstring said = L" (старше 2 дн.: KeepDays в разделе [Log] файла Service.ini)\n";
    EXPECT_EQ(messages(L"2026.12.25"), L"первая\nУдалено старых файлов журнала: 2" + said + L"вторая\n");
    EXPECT_EQ(messages(L"2026.12.26"), L"третья\nУдалено старых файлов журнала: 1" + said);

    // Without KeepDays nothing goes.
    keepDays = 0;
    ts::WriteBytes(folder + L"2026.01.01" + kTail, "old");
    now = Day(2026, 12, 27);
    log.Write(L"четвёртая");
    EXPECT_TRUE(plat::FileExists(folder + L"2026.01.01" + kTail));
}

}  // namespace
