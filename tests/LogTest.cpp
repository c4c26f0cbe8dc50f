// The service log writer.

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/AdminOwned.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "service/LogUnit.h"
#include "support/DayLog.h"
#include "support/ServiceRecorders.h"
#include "support/TestSupport.h"

using testing_support::ReadBytes;
using testing_support::ReadUtf16;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

// Drives LogWriter through its normal and failing paths and compares the day's file, the count of
// kept lines and the event log entries with exact expectations. A line goes to the day's file;
// when that file cannot be opened, the line is kept and written ahead of the next one or by Flush,
// and what Flush cannot write goes to the event log as one entry. The tests steer this through
// LogEnvironment, whose clock, sleep, event log and ownership calls can be replaced. The fixture
// points the temporary folder, and so the log folder, at a fresh place for each test.
SYSTEMTIME At(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s, WORD ms) {
    SYSTEMTIME t{};
    t.wYear = y;
    t.wMonth = mo;
    t.wDay = d;
    t.wHour = h;
    t.wMinute = mi;
    t.wSecond = s;
    t.wMilliseconds = ms;
    return t;
}

// A clock that hands out the given times one after the other, then the last.
LogEnvironment Clock(std::vector<SYSTEMTIME> times) {
    // Both the list and the position are held by shared pointers, so copies of the environment go
    // on from the same place. The list needs at least one time. With three times, successive reads
    // give the first, second, third, third and so on. Nothing guards the position, so a scripted
    // clock is for one writing thread.
    LogEnvironment env;
    auto shared = std::make_shared<std::vector<SYSTEMTIME>>(std::move(times));
    auto index = std::make_shared<size_t>(0);
    env.now = [shared, index] {
        const SYSTEMTIME t = (*shared)[*index < shared->size() ? *index : shared->size() - 1];
        ++*index;
        return t;
    };
    return env;
}

// Points GetTempPathW (and so the log folder) at a fresh folder.
struct LogFixture : ::testing::Test {
    // The order of these members matters: the two variables are built from temp.Path(), and being
    // declared later they are destroyed before the folder is. GetTempPathW looks at TMP first and
    // then at TEMP, so both are set.
    TempDir temp{L"log"};
    ScopedEnv tmp{L"TMP", temp.Path()};
    ScopedEnv tempVar{L"TEMP", temp.Path()};
    plat::CriticalSection lock;

    // Relies on temp.Path() ending in a backslash; the result ends in one too, so file names are
    // simply appended.
    std::wstring Folder() const { return temp.Path() + L"!1C Log Files\\"; }
    std::wstring Day(const wchar_t* name) const { return Folder() + name; }
    // The file the log writes to today, by the real clock.
    std::wstring TodaysFile() const {
        // The name is built afresh at each call from the real local time, so it fits only writers
        // whose clock follows real time; tests with a scripted clock name the file through Day().
        SYSTEMTIME today;
        ::GetLocalTime(&today);
        return Folder() + LogWriter::FileNameFor(today);
    }
};

// Share mode 0 makes other opens of the file fail with a sharing violation until the returned
// handle is closed. The file must already exist, which is why the tests write a line first;
// otherwise the handle comes back empty.
plat::UniqueFile HoldOpen(const std::wstring& path) {
    return plat::UniqueFile(
        ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

}  // namespace

TEST_F(LogFixture, FolderComesFromTheTemporaryFolder) { EXPECT_EQ(LogWriter::LogFolder(), Folder()); }

TEST_F(LogFixture, WritesUtf16LinesWithoutByteOrderMark) {
    // A single time is enough: the clock repeats it for the name and the stamp of both lines.
    LogWriter log(lock, Clock({At(2011, 11, 23, 14, 5, 9, 42)}));
    log.Write(L"Termination");
    log.Write(L"Ждем закрытия 1с");
    const std::wstring file = Day(L"2011.11.23_1CVantrelService_Log.txt");
    EXPECT_EQ(ReadUtf16(file), L"14:05:09.042 : Termination\r\n14:05:09.042 : Ждем закрытия 1с\r\n");
    const std::string bytes = ReadBytes(file);
    // The time stamp with its separator takes 15 characters and the line end 2. The first line is
    // 15 + 11 + 2 = 28 and the second 15 + 16 + 2 = 33, at two bytes a character: 122 bytes. A
    // byte order mark would add two more.
    EXPECT_EQ(bytes.size(), 2 * (28u + 33u));
    // The length 4 is given because the expected bytes contain zeros, at which a plain C string
    // would end. The low byte comes first, as in little-endian UTF-16.
    EXPECT_EQ(bytes.substr(0, 4), std::string("1\0"
                                              "4\0",
                                              4));
}

TEST_F(LogFixture, MidnightSplitsFilesByTheTimeTheNameWasBuilt) {
    // Name built before midnight, time taken after it: the old day's file gets
    // a time of the new day. The next call goes to the new day's file.
    LogWriter log(lock, Clock({At(2011, 11, 23, 23, 59, 59, 999), At(2011, 11, 24, 0, 0, 0, 1),
                               At(2011, 11, 24, 0, 0, 0, 2)}));
    log.Write(L"first");
    // The first call used up the first two times, one for the name and one for the stamp. This
    // call reads the third for its name and, the list being at its end, the same one again for the
    // stamp.
    log.Write(L"second");
    EXPECT_EQ(ReadUtf16(Day(L"2011.11.23_1CVantrelService_Log.txt")), L"00:00:00.001 : first\r\n");
    EXPECT_EQ(ReadUtf16(Day(L"2011.11.24_1CVantrelService_Log.txt")), L"00:00:00.002 : second\r\n");
}

TEST_F(LogFixture, HeldFileDelaysTheLineAndMarksEachFailedOpen) {
    LogWriter log(lock);
    log.Write(L"start");  // creates today's file
    const std::wstring file = TodaysFile();

    plat::UniqueFile holder = HoldOpen(file);
    ASSERT_TRUE(holder);
    // The holder is let go from a second thread because Write blocks this one while it retries.
    std::thread release([&] {
        ::Sleep(350);
        holder.reset();
    });
    const ULONGLONG before = ::GetTickCount64();
    log.Write(L"delayed");
    const ULONGLONG waited = ::GetTickCount64() - before;
    // Joined before the file is read, so the thread is done with the holder it captured by
    // reference.
    release.join();

    const std::wstring text = ReadUtf16(file);
    const size_t at = text.find(L" : delayed");
    ASSERT_NE(at, std::wstring::npos) << text.c_str();
    // The text \" : delayed\" is 10 characters long, so the tail starts right after the message.
    const std::wstring tail = text.substr(at + 10);
    // Counts the marks; neighbours do not overlap, since each brings its own blank on both sides.
    // 32 is ERROR_SHARING_VIOLATION, the error of each failed open.
    const size_t marks = [&] {
        size_t n = 0;
        for (size_t p = tail.find(L" *32* "); p != std::wstring::npos; p = tail.find(L" *32* ", p + 1))
            ++n;
        return n;
    }();
    EXPECT_GE(marks, 3u);
    // How many opens fail depends on timing, so the expected tail is built from the number found.
    // The comparison then proves that only marks and the line end follow the message.
    EXPECT_EQ(tail, [&] {
        std::wstring expected;
        for (size_t i = 0; i < marks; ++i) expected += L" *32* ";
        return expected + L"\r\n";
    }());
    // The release thread starts before the first tick is read, so the measured wait can be shorter
    // than its 350 ms; the bound leaves room for that.
    EXPECT_GE(waited, 300u);
}

TEST_F(LogFixture, TimeIsTakenAfterTheWait) {
    // The clock is read once for the name and once, after the retries, for the line.
    std::vector<ULONGLONG> reads;
    LogEnvironment env;
    // Records when the clock is asked, not what it answers. The list is captured by reference and
    // so is declared ahead of the writer that uses it.
    env.now = [&reads] {
        reads.push_back(::GetTickCount64());
        SYSTEMTIME t;
        ::GetLocalTime(&t);
        return t;
    };
    LogWriter log(lock, env);
    log.Write(L"create");
    plat::UniqueFile holder = HoldOpen(TodaysFile());
    std::thread release([&] {
        ::Sleep(250);
        holder.reset();
    });
    // Drops the reads made for the first line, so that just those of the delayed one are counted.
    reads.clear();
    log.Write(L"late");
    release.join();
    ASSERT_EQ(reads.size(), 2u);
    // The first read comes before the opens and the second after the holder let go at about 250
    // ms. A stamp taken before the retries would put the two reads close together.
    EXPECT_GE(reads[1] - reads[0], 200u);
}

TEST_F(LogFixture, GivenUpLineIsWrittenWithTheNextOne) {
    // Two reads for each line: \"one\" gets 10:00:00 twice, \"two\" gets 10:00:00 for its name and
    // 10:00:01 for its stamp, and \"three\" gets 10:00:02 twice.
    LogEnvironment env = Clock({At(2020, 1, 2, 10, 0, 0, 0), At(2020, 1, 2, 10, 0, 0, 0),
                                At(2020, 1, 2, 10, 0, 0, 0), At(2020, 1, 2, 10, 0, 1, 0),
                                At(2020, 1, 2, 10, 0, 2, 0), At(2020, 1, 2, 10, 0, 2, 0)});
    // Shortens the wait, which is really slept here, so that the writer gives up after three
    // failed opens.
    env.retryLimitMs = 300;
    LogWriter log(lock, env);
    log.Write(L"one");
    const std::wstring file = Day(L"2020.01.02_1CVantrelService_Log.txt");
    {
        plat::UniqueFile holder = HoldOpen(file);
        log.Write(L"two");  // gives up after three failed opens
        EXPECT_EQ(log.PendingLines(), 1u);
    }
    log.Write(L"three");
    EXPECT_EQ(log.PendingLines(), 0u);
    // The kept line goes first and carries the time at which it was given up, 10:00:01, not the
    // 10:00:02 of the call that wrote it. Its three marks stand for the three failed opens; the
    // open that succeeded adds none.
    EXPECT_EQ(ReadUtf16(file),
              L"10:00:00.000 : one\r\n"
              L"10:00:01.000 : two *32*  *32*  *32* \r\n"
              L"10:00:02.000 : three\r\n");
}

// Lines of the day's file without their time stamps.
std::vector<std::wstring> Bodies(const std::wstring& text) { return testing_support::LogMessages(text); }

// Each mark has a blank on both sides, so two in a row are parted by two blanks: Marks(2) is \"
// *32*  *32* \".
std::wstring Marks(size_t n, const wchar_t* code = L"32") {
    std::wstring marks;
    for (size_t i = 0; i < n; ++i) marks += std::wstring(L" *") + code + L"* ";
    return marks;
}

// A clock that reads the real time and a sleep that only counts: the delay a
// held log adds, measured without waiting for it.
struct CountedSleep {
    // Shared with the sleep function handed to the writer, so a test can read or reset the total
    // while the writer lives.
    std::shared_ptr<DWORD> slept = std::make_shared<DWORD>(0);
    // The environment holds only a pointer to the recorder, so the recorder has to be declared
    // before the writer and outlive it. The clock is not replaced, so TodaysFile() names the right
    // file.
    LogEnvironment Env(testing_support::RecordingEventLog& events) const {
        LogEnvironment env;
        auto total = slept;
        env.sleep = [total](DWORD ms) { *total += ms; };
        env.events = &events;
        return env;
    }
};

TEST_F(LogFixture, HeldLogCostsOneWaitAndKeepsEveryLineInOrder) {
    testing_support::RecordingEventLog events;
    CountedSleep sleep;
    LogWriter log(lock, sleep.Env(events));
    log.Write(L"start");
    const std::wstring file = TodaysFile();
    const std::vector<std::wstring> stop = {
        L"Termination",
        L"Ждем закрытия 1с",
        L"123",
        L"Остановка 1c...",
        L"1c остановлено...",
        L"----------------------Thread Tarminated------------------"};
    {
        plat::UniqueFile holder = HoldOpen(file);
        ASSERT_TRUE(holder);
        // The first of these lines uses up the wait and gives up. The later ones find the log
        // already held and try the file just once each, without sleeping.
        for (const std::wstring& line : stop) log.Write(line);
        EXPECT_EQ(log.PendingLines(), stop.size());
    }
    EXPECT_LE(*sleep.slept, 3000u);  // one wait for the whole stop, not one per line
    EXPECT_GE(*sleep.slept, 2000u);  // the first line did wait
    log.Write(L"after");
    EXPECT_EQ(log.PendingLines(), 0u);
    // The marks show where the time went: 30 failed opens on the first line, one on each of the
    // other five, none on \"after\", which found the file free and was written behind them.
    std::vector<std::wstring> expected = {L"start", stop[0] + Marks(30)};
    for (size_t i = 1; i < stop.size(); ++i) expected.push_back(stop[i] + Marks(1));
    expected.push_back(L"after");
    EXPECT_EQ(Bodies(ReadUtf16(file)), expected);
    EXPECT_TRUE(events.entries.empty());  // held, not unwritable: nothing to report
}

TEST_F(LogFixture, LinesStillKeptAtTheEndGoToTheEventLogAsOneEntry) {
    testing_support::RecordingEventLog events;
    CountedSleep sleep;
    LogWriter log(lock, sleep.Env(events));
    log.Write(L"start");
    const std::wstring file = TodaysFile();
    plat::UniqueFile holder = HoldOpen(file);
    ASSERT_TRUE(holder);
    log.Write(L"Termination");
    log.Write(L"Ждем закрытия 1с");
    *sleep.slept = 0;
    // The file is still held, so the last attempt fails as well; the two kept lines are handed to
    // the event log and the writer lets go of them.
    log.Flush();
    EXPECT_LE(*sleep.slept, 3000u);  // the last attempt is bounded by one wait
    EXPECT_EQ(log.PendingLines(), 0u);
    ASSERT_EQ(events.entries.size(), 1u);
    const std::wstring& entry = events.entries[0];
    // rfind with position 0 matches only at the very start: the recorder stores an entry as the
    // source, a bar and the text.
    EXPECT_EQ(entry.rfind(LogEventSource() + L"|", 0), 0u);
    EXPECT_NE(entry.find(file), std::wstring::npos);
    // The line end right after the marks shows that the failed opens of Flush itself add none to
    // the kept lines: 30 and 1, as when they were given up.
    const size_t first = entry.find(L" : Termination" + Marks(30) + L"\r\n");
    const size_t second = entry.find(L" : Ждем закрытия 1с" + Marks(1) + L"\r\n");
    EXPECT_NE(first, std::wstring::npos);
    EXPECT_NE(second, std::wstring::npos);
    EXPECT_LT(first, second);
    log.Flush();  // nothing kept any more: nothing reported twice
    EXPECT_EQ(events.entries.size(), 1u);
    holder.reset();
    // What went to the event log is not written to the file as well.
    EXPECT_EQ(Bodies(ReadUtf16(file)), std::vector<std::wstring>{L"start"});
}

TEST_F(LogFixture, KeptLinesAreWrittenByTheLastAttemptWhenTheFileIsFree) {
    testing_support::RecordingEventLog events;
    CountedSleep sleep;
    LogWriter log(lock, sleep.Env(events));
    log.Write(L"start");
    const std::wstring file = TodaysFile();
    {
        plat::UniqueFile holder = HoldOpen(file);
        log.Write(L"kept");
    }
    // No further line is written in between: Flush alone has to bring the kept one to the file,
    // and then nothing is left for the event log.
    log.Flush();
    EXPECT_TRUE(events.entries.empty());
    EXPECT_EQ(Bodies(ReadUtf16(file)), (std::vector<std::wstring>{L"start", L"kept" + Marks(30)}));
}

// The day's file replaced by a folder: nothing can ever be written. The
// lines do not wait, the event log says so once, and gets the lines at the end.
TEST_F(LogFixture, LogThatCannotBeWrittenIsReportedOnceAndItsLinesKept) {
    testing_support::RecordingEventLog events;
    CountedSleep sleep;
    LogWriter log(lock, sleep.Env(events));
    const std::wstring file = TodaysFile();
    ASSERT_TRUE(::CreateDirectoryW(Folder().c_str(), nullptr));
    // A folder under the day's file name makes the open fail with something other than a sharing
    // violation. Waiting would not help there, so no sleep is counted below.
    ASSERT_TRUE(::CreateDirectoryW(file.c_str(), nullptr));
    for (const wchar_t* line :
         {L"---------------------Service Start-----------------------", L"Старт 1c...",
          L"---------------------Service Started---------------------"})
        log.Write(line);
    EXPECT_EQ(*sleep.slept, 0u);
    EXPECT_EQ(log.PendingLines(), 3u);
    // Three lines failed but the trouble is reported once; the second entry comes only from Flush
    // and holds the lines themselves.
    ASSERT_EQ(events.entries.size(), 1u);
    EXPECT_NE(events.entries[0].find(L"Журнал службы не удаётся записать"), std::wstring::npos);
    EXPECT_NE(events.entries[0].find(file), std::wstring::npos);
    log.Flush();
    ASSERT_EQ(events.entries.size(), 2u);
    const std::wstring& entry = events.entries[1];
    // This text also begins \"Service Started\". Were the start line missing, the search would
    // land on the last line and the order check below would fail.
    const size_t start = entry.find(L"Service Start");
    const size_t launch = entry.find(L"Старт 1c...");
    const size_t started = entry.find(L"Service Started");
    ASSERT_NE(start, std::wstring::npos);
    EXPECT_LT(start, launch);
    EXPECT_LT(launch, started);
    // A missing text gives npos, the largest value, which would pass the \"less than\" check
    // above, so its presence is checked on its own.
    EXPECT_NE(started, std::wstring::npos);
    ::RemoveDirectoryW(file.c_str());
}

TEST_F(LogFixture, ConcurrentWritersNeverInterleaveWithinALine) {
    LogWriter log(lock);
    // Two long lines of equal length in different letters: a mix of the two writers would show as
    // a wrong length or a body that is neither text.
    const std::wstring a(200, L'a');
    const std::wstring b(200, L'б');
    auto writer = [&](const std::wstring& text) {
        for (int i = 0; i < 150; ++i) log.Write(text);
    };
    std::thread t1(writer, a);
    std::thread t2(writer, b);
    t1.join();
    t2.join();

    const std::wstring text = ReadUtf16(TodaysFile());
    size_t lines = 0;
    // Walks the file from line end to line end. Each line has to be the 15 characters of the stamp
    // and 200 of one writer's text; the length is asserted first, so cutting the stamp off stays
    // within the line.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find(L"\r\n", start);
        ASSERT_NE(end, std::wstring::npos);
        const std::wstring line = text.substr(start, end - start);
        ASSERT_EQ(line.size(), 15u + 200u);
        const std::wstring body = line.substr(15);
        EXPECT_TRUE(body == a || body == b);
        ++lines;
        start = end + 2;
    }
    // Two threads with 150 lines each; a lost line would show here even if the others were whole.
    EXPECT_EQ(lines, 300u);
}

TEST(LogErrors, FileThatCannotBeCreatedIsKeptAndSaidOnceNeverRaised) {
    TempDir temp(L"log");
    // Two levels missing: the folder is created one level only, so it fails.
    const std::wstring missing = temp.Path() + L"no\\such\\";
    // GetTempPathW does not check that the folder exists, so the missing path reaches the writer
    // as it is.
    ScopedEnv tmp(L"TMP", missing);
    plat::CriticalSection lock;
    testing_support::RecordingEventLog events;
    LogEnvironment env;
    env.events = &events;
    LogWriter log(lock, env);
    SYSTEMTIME today;
    ::GetLocalTime(&today);
    const std::wstring file = missing + L"!1C Log Files\\" + LogWriter::FileNameFor(today);
    EXPECT_NO_THROW(log.Write(L"x"));
    EXPECT_NO_THROW(log.Write(L"y"));
    EXPECT_EQ(log.PendingLines(), 2u);
    ASSERT_EQ(events.entries.size(), 1u);
    // Only the start of the entry is compared. The system's own words for the error follow it and
    // depend on the language of Windows.
    const std::wstring head = L"Service1C|Журнал службы не удаётся записать: Cannot create file \"" +
                              file + L"\". ";
    EXPECT_EQ(events.entries[0].rfind(head, 0), 0u) << plat::ToUtf8(events.entries[0]);
    // The lock was left: another thread can take it.
    bool taken = false;
    // It has to be another thread: a critical section lets its owner in again, so this thread
    // could enter even if Write had never left it. In that case the join below would not return.
    std::thread other([&] {
        plat::LockGuard guard(lock);
        taken = true;
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST_F(LogFixture, RefusesALinkedLogFolder) {
    // Someone planted "!1C Log Files" as a link to a folder of their choice.
    TempDir target(L"target");
    // The trailing backslash is cut off so that the path names the link itself.
    const std::wstring link = Folder().substr(0, Folder().size() - 1);
    ASSERT_TRUE(testing_support::MakeLink(link, target.Path(), true)) << "cannot plant the folder link";
    LogWriter log(lock);
    EXPECT_NO_THROW(log.Write(L"secret"));
    EXPECT_EQ(log.PendingLines(), 1u);
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((target.Path() + L"*").c_str(), &data);
    int entries = 0;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // A folder listing also returns the entries \".\" and \"..\", which are not files
            // written by the log.
            if (std::wstring(data.cFileName) != L"." && std::wstring(data.cFileName) != L"..") ++entries;
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    EXPECT_EQ(entries, 0) << "a file was written through the link";
    testing_support::RemoveLink(link);
}

TEST_F(LogFixture, RefusesALinkedLogFileAndLeavesItsTargetAlone) {
    struct Case {
        const char* name;
        bool symbolic;
        bool targetExists;
    };
    // A hard link is a second name of an existing file, so it has no dangling case.
    const Case cases[] = {{"symbolic link", true, true},
                          {"dangling symbolic link", true, false},
                          {"hard link", false, true}};
    const std::wstring file = TodaysFile();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir other(L"victim");
        const std::wstring victim = other / L"system.dat";
        if (k.targetExists) testing_support::WriteBytes(victim, "precious");
        ::CreateDirectoryW(Folder().c_str(), nullptr);
        // The link is planted before the writer exists, so the writer meets it at its very first
        // open.
        const bool made = k.symbolic ? testing_support::MakeLink(file, victim, false)
                                     : testing_support::MakeHardLink(file, victim);
        ASSERT_TRUE(made) << "cannot plant the link";
        testing_support::RecordingEventLog events;
        LogEnvironment env;
        env.events = &events;
        // A new writer and recorder for each case, so that the kept lines and the single report
        // are counted from zero.
        LogWriter log(lock, env);
        EXPECT_NO_THROW(log.Write(L"x"));
        if (k.targetExists) {
            EXPECT_EQ(ReadBytes(victim), "precious");
        } else {
            EXPECT_EQ(::GetFileAttributesW(victim.c_str()), INVALID_FILE_ATTRIBUTES)
                << "the link's target was created";
        }
        EXPECT_EQ(log.PendingLines(), 1u);     // kept, not written through the link
        EXPECT_EQ(events.entries.size(), 1u);  // the log cannot be written: said once
        testing_support::RemoveLink(file);
    }
}

TEST(LogProcessWide, WriteLogUsesTheProcessLockAndTheTemporaryFolder) {
    TempDir temp(L"log");
    ScopedEnv tmp(L"TMP", temp.Path());
    WriteLog(L"Старт 1c...");
    SYSTEMTIME today;
    ::GetLocalTime(&today);
    const std::wstring text = ReadUtf16(temp.Path() + L"!1C Log Files\\" +
                                        LogWriter::FileNameFor(today));
    // 15 characters of stamp, 11 of message and 2 of line end. The exact size also shows that the
    // file holds this one line and nothing else.
    ASSERT_EQ(text.size(), 15u + 11u + 2u);
    EXPECT_EQ(text.substr(15), L"Старт 1c...\r\n");
}

// ------------------------------------------------ the folder is the service's own

namespace {

// What the writer asks about ownership, and what it asks to take back.
struct OwnershipRecorder {
    struct State {
        bool othersControl = true;  // every entry looks someone else's
        DWORD takeBackResult = ERROR_SUCCESS;
        std::vector<bool> takenBack;                        // true: a folder
        std::vector<std::wstring> takenBackFor;             // the account each was asked for
        std::vector<std::vector<std::wstring>> privileges;  // each enabling asked for
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    LogEnvironment Env(testing_support::RecordingEventLog& events) const {
        LogEnvironment env;
        env.events = &events;
        auto s = state;
        env.onlyAdminsControl = [s](HANDLE, const std::wstring&) { return !s->othersControl; };
        env.takeBack = [s](HANDLE, bool folder, const std::wstring& sid) {
            s->takenBack.push_back(folder);
            s->takenBackFor.push_back(sid);
            return s->takeBackResult;
        };
        env.enablePrivileges = [s](const std::vector<std::wstring>& names) {
            s->privileges.push_back(names);
            return plat::PrivilegeScope();
        };
        return env;
    }
};

// Creates `path` from another process, as a local user would before the
// service's first line of the day.
void CreateFromAnotherProcess(const std::wstring& path) {
    testing_support::ChildStart how;
    how.flags = CREATE_NO_WINDOW;
    const testing_support::Child cmd = testing_support::StartChild(
        L"cmd.exe /c echo planted> \"" + path + L"\"", how);
    ASSERT_NE(testing_support::WaitExit(cmd, 30000), DWORD(STILL_ACTIVE));
    ASSERT_NE(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "the file was not planted";
}

}  // namespace

TEST(LogOwnership, TheFolderIsAskedForAsAdministratorsOwnWithAProtectedDacl) {
    // What only Windows enforces: no one but SYSTEM, Administrators and the
    // service's own account may read, list or write; under an account of its
    // own the service owns what it makes (it could not name Administrators).
    const std::wstring account = L"S-1-5-80-1-2-3-4-5";
    struct Case {
        bool folder;
        std::wstring sid, sddl;
    } cases[] = {
        {true, L"", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
        {false, L"", L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)"},
        {true, account,
         L"O:" + account + L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + account + L")"},
        {false, account, L"O:" + account + L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + account + L")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::DescriptorText(plat::AdminOwnedDescriptor(c.folder, c.sid).get()), c.sddl);
}

TEST_F(LogFixture, AFolderThatShutsTheServiceOutIsTakenBackWithThePrivilegesForIt) {
    // A local user who makes the folder first with a DACL denying SYSTEM:
    // Windows opens it for the take-back only with SeTakeOwnershipPrivilege
    // and SeRestorePrivilege enabled. Wine enforces no DACL; what is asked
    // for is what is seen here.
    ASSERT_TRUE(::CreateDirectoryW(Folder().c_str(), nullptr));
    testing_support::RecordingEventLog events;
    OwnershipRecorder owners;
    LogEnvironment env = owners.Env(events);
    env.accountSid = L"S-1-5-80-1-2-3-4-5";
    LogWriter log(lock, env);
    log.Write(L"first");
    ASSERT_EQ(owners.state->privileges.size(), 1u);
    EXPECT_EQ(owners.state->privileges[0],
              (std::vector<std::wstring>{L"SeTakeOwnershipPrivilege", L"SeRestorePrivilege"}));
    EXPECT_EQ(owners.state->takenBackFor, (std::vector<std::wstring>{env.accountSid, env.accountSid}));
}

TEST_F(LogFixture, AFolderAndADaysFileMadeBySomeoneElseAreTakenBackThenUsed) {
    ASSERT_TRUE(::CreateDirectoryW(Folder().c_str(), nullptr));
    const std::wstring file = TodaysFile();
    CreateFromAnotherProcess(file);
    testing_support::RecordingEventLog events;
    OwnershipRecorder owners;
    LogWriter log(lock, owners.Env(events));
    log.Write(L"first");
    log.Write(L"second");
    // Once each, at the first line; the second line finds the file checked.
    EXPECT_EQ(owners.state->takenBack, (std::vector<bool>{true, false}));
    EXPECT_EQ(log.PendingLines(), 0u);
    EXPECT_TRUE(events.entries.empty());
    const std::string bytes = ReadBytes(file);
    EXPECT_EQ(bytes.rfind("planted\r\n", 0), 0u);  // what was there is kept, ours follows
    // \"first\" takes 15 + 5 + 2 = 22 characters and \"second\" 23, at two bytes each: 9 + 90 = 99
    // bytes. The planted part is single-byte text of odd length, so the file is compared as bytes,
    // not read as UTF-16.
    EXPECT_EQ(bytes.size(), 9u + (22 + 23) * 2);   // two UTF-16 lines after it
}

TEST_F(LogFixture, AFolderMadeByTheWriterNeedsNoTakingBack) {
    testing_support::RecordingEventLog events;
    OwnershipRecorder owners;
    // The ownership check now answers that only administrators have control, so a call to takeBack
    // would be one too many.
    owners.state->othersControl = false;
    LogWriter log(lock, owners.Env(events));
    log.Write(L"first");
    EXPECT_TRUE(owners.state->takenBack.empty());
    EXPECT_EQ(Bodies(ReadUtf16(TodaysFile())), (std::vector<std::wstring>{L"first"}));
}

TEST_F(LogFixture, WhatCannotBeTakenBackIsNotUsedAndTheLinesGoToTheEventLog) {
    for (const bool folderFirst : {true, false}) {
        SCOPED_TRACE(folderFirst ? "someone's folder" : "someone's file");
        testing_support::RemoveTree(Folder());
        ::RemoveDirectoryW(Folder().c_str());
        ASSERT_TRUE(::CreateDirectoryW(Folder().c_str(), nullptr));
        CreateFromAnotherProcess(TodaysFile());
        testing_support::RecordingEventLog events;
        OwnershipRecorder owners;
        owners.state->takeBackResult = ERROR_ACCESS_DENIED;
        LogEnvironment env = owners.Env(events);
        if (!folderFirst) {
            // The folder is ours; only the file is someone else's.
            env.onlyAdminsControl = [](HANDLE h, const std::wstring&) {
                BY_HANDLE_FILE_INFORMATION info{};
                ::GetFileInformationByHandle(h, &info);
                return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            };
        }
        LogWriter log(lock, env);
        log.Write(L"Старт 1c...");
        EXPECT_EQ(ReadBytes(TodaysFile()), "planted\r\n");
        EXPECT_EQ(log.PendingLines(), 1u);
        log.Flush();
        ASSERT_EQ(events.entries.size(), 2u);  // the one report, then the kept lines
        EXPECT_NE(events.entries[0].find(plat::SystemErrorText(ERROR_ACCESS_DENIED)), std::wstring::npos)
            << plat::ToUtf8(events.entries[0]);
        EXPECT_NE(events.entries[1].find(L"Старт 1c..."), std::wstring::npos);
        EXPECT_EQ(ReadBytes(TodaysFile()), "planted\r\n");
    }
}

TEST_F(LogFixture, ADaysFileSwappedForALinkAfterItsCheckIsNeverWrittenThrough) {
    // Later lines open the file checked at the first line again from a
    // handle to it: a link planted under its name afterwards leads nowhere.
    TempDir other(L"victim");
    const std::wstring victim = other / L"system.dat";
    testing_support::WriteBytes(victim, "precious");
    testing_support::RecordingEventLog events;
    LogEnvironment env;
    env.events = &events;
    LogWriter log(lock, env);
    log.Write(L"first");
    const std::wstring file = TodaysFile();
    const std::wstring moved = Folder() + L"moved.txt";
    // The file the writer has checked lives on under another name, and the old name becomes free
    // for the link.
    ASSERT_TRUE(::MoveFileW(file.c_str(), moved.c_str())) << ::GetLastError();
    ASSERT_TRUE(testing_support::MakeHardLink(file, victim)) << "cannot plant the hard link";
    log.Write(L"second");
    // Holds for both outcomes below: whichever way the file is opened again, the link's target
    // stays as it was.
    EXPECT_EQ(ReadBytes(victim), "precious");
    // Windows opens the moved file again and the line goes there; Wine opens
    // the handle's file again by its name, meets the link and keeps the line.
    const std::vector<std::wstring> inMoved = Bodies(ReadUtf16(moved));
    // If the moved file did not get the second line, that line must still be counted as kept; a
    // line that simply vanished fails the test.
    EXPECT_TRUE(inMoved == (std::vector<std::wstring>{L"first", L"second"}) ||
                (inMoved == std::vector<std::wstring>{L"first"} && log.PendingLines() == 1u));
}
