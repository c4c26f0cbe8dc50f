// The client controller against the stand-in client: real processes and
// windows under Wine.

#include <cstdint>

#include "ControllerFixture.h"
#include "platform/Error.h"
#include "platform/Paths.h"

using testing_support::ControllerFixture;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

namespace {

using Lines = std::vector<std::wstring>;

// The process handle as a decimal number, which is what the controller logs after a successful
// launch. It has to be taken before Stop1C, which empties h1CProccess.
std::wstring Handle(const TMainTaskProcessor& c) {
    return std::to_wstring(reinterpret_cast<std::uintptr_t>(c.h1CProccess.get()));
}

struct Controller : ControllerFixture {
    // Watch steps until the main window is found (or the steps run out).
    static void WatchUntilFound(TMainTaskProcessor& c, int steps = 10) {
        // Running out of steps is not reported here, so a test that relies on the window has to
        // check hMain1CWindow afterwards.
        for (int i = 0; i < steps && !c.hMain1CWindow; ++i) c.Sleepy();
    }
};

TEST_F(Controller, LaunchesFindsHidesAndClosesByWmClose) {
    WriteSettings(FileInfobase(true));
    standIn.Set(L"ReadyDelayMs", L"800");  // slow to become ready
    TMainTaskProcessor c(Settings(), Env());
    EXPECT_TRUE(c.WMClose);
    EXPECT_EQ(c.BasePath, BaseFolder());
    const ULONGLONG began = ::GetTickCount64();
    c.Start1C();
    EXPECT_GE(::GetTickCount64() - began, 800u);  // the launch waited for input-idle
    ASSERT_NE(c.dw1CProccessID, 0u) << LogText();
    EXPECT_EQ(standIn.CommandLine(),
              L"\"" + standIn.Exe() + L"\" ENTERPRISE /F \"" + BaseFolder() +
                  L"\" /N\"Service Admin\" /P\"pass word\" /WA- /AU- /DisableStartupMessages");
    WatchUntilFound(c);
    ASSERT_NE(c.hMain1CWindow, nullptr);
    // Hidden by the client's own thread, once it handles the request.
    EXPECT_TRUE(standIn.WaitFor(L"visible main 0", 3000));
    EXPECT_FALSE(::IsWindowVisible(c.hMain1CWindow));
    const std::wstring handle = Handle(c);
    const DWORD pid = c.dw1CProccessID;

    c.Stop1C();
    EXPECT_EQ(c.dw1CProccessID, 0u);
    EXPECT_FALSE(c.h1CProccess);
    EXPECT_FALSE(ProcessRuns(pid));
    EXPECT_TRUE(standIn.Has(L"wm_close"));
    EXPECT_TRUE(standIn.Has(L"exit 0 (closed)"));
    EXPECT_FALSE(plat::FileExists(FlagPath()));
    EXPECT_EQ(LogLines(), (Lines{L"Старт 1c...", handle, L"Остановка 1c...", L"1c остановлено..."}));
}

TEST_F(Controller, ClosesByFlagFileTruncatingALeftoverAndKeepingIt) {
    WriteBytes(FlagPath(), "left over from last time");
    WriteSettings(FileInfobase(false));
    TMainTaskProcessor c(Settings(), Env());
    c.Start1C();
    ASSERT_NE(c.dw1CProccessID, 0u) << LogText();
    WatchUntilFound(c);
    const std::wstring handle = Handle(c);
    ::Sleep(300);
    EXPECT_FALSE(standIn.Has(L"flag seen"));  // a leftover flag is no request
    c.Stop1C();
    EXPECT_TRUE(standIn.Has(L"flag seen"));
    EXPECT_FALSE(standIn.Has(L"wm_close"));
    ASSERT_TRUE(plat::FileExists(FlagPath()));
    EXPECT_EQ(ReadBytes(FlagPath()), "");
    EXPECT_EQ(LogLines(), (Lines{L"Старт 1c...", handle, L"Остановка 1c...", L"1c остановлено..."}));
}

TEST_F(Controller, ServerInfobaseFlagGoesToBasePath) {
    ServiceSettings s = FileInfobase(false);
    s.SQL = true;
    s.SQLServ = L"srv1c";
    s.DBServ = L"trade";
    WriteSettings(s);
    standIn.Set(L"FlagFolder", BaseFolder());
    TMainTaskProcessor c(Settings(), Env());
    c.Start1C();
    ASSERT_NE(c.dw1CProccessID, 0u) << LogText();
    EXPECT_EQ(standIn.CommandLine(), L"\"" + standIn.Exe() +
                                         L"\" ENTERPRISE /S \"srv1c\\trade\" /N\"Service Admin\" "
                                         L"/P\"pass word\" /WA- /AU- /DisableStartupMessages");
    WatchUntilFound(c);
    c.Stop1C();
    EXPECT_TRUE(standIn.Has(L"flag seen"));
    EXPECT_TRUE(plat::FileExists(FlagPath()));
    EXPECT_EQ(LogLines().back(), L"1c остановлено...");
}

TEST_F(Controller, RefusedValueLaunchesNothingAndNeverLogsThePassword) {
    WriteSettings(FileInfobase(true));
    logon.Password = L"pa\"ss /C bad";
    TMainTaskProcessor c(Settings(), Env());
    c.Start1C();
    EXPECT_EQ(c.dw1CProccessID, 0u);
    c.Sleepy();
    c.Stop1C();
    EXPECT_FALSE(plat::FileExists(standIn.RecordPath()));
    const Lines lines = LogLines();
    EXPECT_EQ(lines, (Lines{L"Старт 1c...",
                            L"Запуск 1с отменён: пароль пользователя информационной базы "
                            L"содержит кавычку или управляющий символ"}));
    for (const std::wstring& line : lines) EXPECT_EQ(line.find(L"pa\"ss"), std::wstring::npos);
}

TEST_F(Controller, FailedLaunchSaysWhyAndStopDoesNothing) {
    ServiceSettings s = FileInfobase(false);
    s.BinPath = temp.Path() + L"missing\\1cv8.exe";
    WriteSettings(s);
    TMainTaskProcessor c(Settings(), Env());
    c.Start1C();
    EXPECT_EQ(c.dw1CProccessID, 0u);
    EXPECT_FALSE(c.h1CProccess);
    c.Sleepy();
    EXPECT_EQ(c.hMain1CWindow, nullptr);
    c.Stop1C();
    EXPECT_FALSE(plat::FileExists(FlagPath()));
    const Lines lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"Старт 1c...");
    EXPECT_EQ(lines[1].rfind(L"Не удалось запустить 1с: ", 0), 0u);
}

TEST_F(Controller, EmptySettingsFailTheLaunch) {
    TMainTaskProcessor c(Settings(), Env());  // no settings file at all
    EXPECT_EQ(c.BinPath, L"");
    EXPECT_EQ(c.StopLimitMs(), 20000u);
    c.Start1C();
    EXPECT_EQ(c.dw1CProccessID, 0u);
    c.Stop1C();
    const Lines lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"Старт 1c...");
    EXPECT_EQ(lines[1].rfind(L"Не удалось запустить 1с: ", 0), 0u);
}

TEST_F(Controller, ClientThatExitedOnItsOwnIsNotStopped) {
    WriteSettings(FileInfobase(false));
    standIn.Set(L"ExitAfterMs", L"300");
    TMainTaskProcessor c(Settings(), Env());
    c.Start1C();
    ASSERT_TRUE(standIn.WaitFor(L"exit 0 (on its own)", 5000));
    ::Sleep(200);
    const DWORD pid = c.dw1CProccessID;
    c.Stop1C();
    EXPECT_EQ(c.dw1CProccessID, pid);  // nothing changes
    EXPECT_FALSE(plat::FileExists(FlagPath()));
    EXPECT_EQ(LogLines(), (Lines{L"Старт 1c..."}));
}

TEST_F(Controller, TakesOnlyTheFirstUnownedMainClassWindowOfTheClient) {
    WriteSettings(FileInfobase(false));
    standIn.Set(L"ExtraMainWindows", L"1");
    standIn.Set(L"OwnedWindows", L"2");
    standIn.Set(L"OtherWindows", L"1");
    TMainTaskProcessor c(Settings(), Env());
    c.Start1C();
    WatchUntilFound(c);
    ASSERT_NE(c.hMain1CWindow, nullptr);
    // The window is hidden by now; the stand-in records it as its window
    // hears of it, later on a busy machine: the record is waited for, not a
    // fixed time. The search has ended, so no second hide can follow.
    const auto hidden = [&] {
        int count = 0;
        for (const wchar_t* name : {L"main", L"extra1"})
            if (standIn.Has(std::wstring(L"visible ") + name + L" 0")) ++count;
        return count;
    };
    for (int i = 0; i < 200 && hidden() == 0; ++i) ::Sleep(50);
    EXPECT_EQ(hidden(), 1);
    for (const wchar_t* name : {L"owned1", L"owned2", L"other1"})
        EXPECT_FALSE(standIn.Has(std::wstring(L"visible ") + name + L" 0")) << name;
    c.Stop1C();
}

TEST_F(Controller, ClassNameIsComparedCaseSensitively) {
    WriteSettings(FileInfobase(false));
    standIn.Set(L"MainClass", L"v8toplevelframe");
    TMainTaskProcessor c(Settings(), Env());
    c.Start1C();
    ASSERT_NE(c.dw1CProccessID, 0u) << LogText();
    c.Sleepy();
    c.Sleepy();
    EXPECT_EQ(c.hMain1CWindow, nullptr);
    EXPECT_FALSE(standIn.Has(L"visible main 0"));
    c.Stop1C();
    EXPECT_TRUE(standIn.Has(L"flag seen"));
}

TEST_F(Controller, StopLimitEndsAClientThatIgnoresTheRequest) {
    WriteSettings(FileInfobase(true));
    standIn.Set(L"IgnoreClose", L"1");
    int progress = 0;
    ControllerEnvironment env = Env();
    env.stopProgress = [&] { ++progress; };
    TMainTaskProcessor c(Settings(2000), std::move(env));
    c.Start1C();
    WatchUntilFound(c);
    const DWORD pid = c.dw1CProccessID;
    const std::wstring handle = Handle(c);
    const ULONGLONG began = ::GetTickCount64();
    c.Stop1C();
    const ULONGLONG took = ::GetTickCount64() - began;
    EXPECT_GE(took, 1900u);
    EXPECT_LT(took, 8000u);
    EXPECT_FALSE(ProcessRuns(pid));
    EXPECT_TRUE(standIn.Has(L"wm_close ignored"));
    EXPECT_GE(progress, 2);
    EXPECT_EQ(LogLines(),
              (Lines{L"Старт 1c...", handle, L"Остановка 1c...",
                     L"1с не закрылось за 2 с (StopTimeout в разделе [Service] файла Service.ini): "
                     L"процесс 1с завершается принудительно",
                     L"1c остановлено..."}));
}

TEST_F(Controller, StopLimitComesFromTheSettingsFile) {
    WriteSettings(FileInfobase(true));
    EXPECT_EQ(TMainTaskProcessor(Settings(0), Env()).StopLimitMs(), 180000u);
    ::WritePrivateProfileStringW(L"Service", L"StopTimeout", L"7", IniPath().c_str());
    EXPECT_EQ(TMainTaskProcessor(Settings(0), Env()).StopLimitMs(), 7000u);
}

TEST_F(Controller, StuckDialogIsNamedWhileTheStopWaits) {
    WriteSettings(FileInfobase(true));
    standIn.Set(L"Dialog", L"1");
    standIn.Set(L"OtherWindows", L"1");
    ControllerEnvironment env = Env();
    env.diagnoseEveryMs = 1000;
    TMainTaskProcessor c(Settings(3800), std::move(env));
    c.Start1C();
    WatchUntilFound(c);
    ASSERT_TRUE(standIn.WaitFor(L"dialog shown", 3000));
    c.Stop1C();
    EXPECT_TRUE(standIn.Has(L"wm_close refused (dialog)"));
    const Lines lines = LogLines();
    int dialogLines = 0, otherLines = 0;
    for (const std::wstring& line : lines) {
        if (line.rfind(L"1с не закрылось за ", 0) != 0 ||
            line.find(L"открыто окно") == std::wstring::npos)
            continue;
        if (line.find(L"класс \"#32770\", заголовок \"Вопрос\"") != std::wstring::npos) ++dialogLines;
        if (line.find(L"класс \"V8OtherFrame\", заголовок \"1С:Предприятие (other1)\"") !=
            std::wstring::npos)
            ++otherLines;
        // The hidden main window is not what blocks.
        EXPECT_EQ(line.find(L"(main)"), std::wstring::npos) << line;
    }
    EXPECT_GE(dialogLines, 2);
    EXPECT_LE(dialogLines, 4);
    EXPECT_EQ(dialogLines, otherLines);
    EXPECT_TRUE(LogHasLineStartingWith(L"1с не закрылось за 3 с (StopTimeout"));
    EXPECT_EQ(lines.back(), L"1c остановлено...");
}

TEST_F(Controller, QuickStopLogsNoDiagnosis) {
    WriteSettings(FileInfobase(true));
    standIn.Set(L"CloseDelayMs", L"1500");
    TMainTaskProcessor c(Settings(), Env());
    c.Start1C();
    WatchUntilFound(c);
    c.Stop1C();
    EXPECT_EQ(LogLines().size(), 4u);
    EXPECT_FALSE(LogHasLineStartingWith(L"1с не закрылось"));
}

TEST_F(Controller, FlagFolderMissingFallsBackToWmClose) {
    ServiceSettings s = FileInfobase(false);
    WriteSettings(s);
    TMainTaskProcessor c(Settings(), Env());
    c.Start1C();
    ASSERT_NE(c.dw1CProccessID, 0u) << LogText();
    const DWORD pid = c.dw1CProccessID;
    c.BasePath = temp.Path() + L"gone";
    EXPECT_NO_THROW(c.Stop1C());
    EXPECT_FALSE(ProcessRuns(pid));  // no client left behind
    EXPECT_TRUE(standIn.Has(L"wm_close"));
    const Lines lines = LogLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(
        lines[2].rfind(L"Флаг-файл не создан: Cannot create file \"" + c.BasePath + L"\\wm_close\".", 0),
        0u);
    EXPECT_FALSE(LogHasLineStartingWith(L"1с не закрылось"));
    EXPECT_EQ(lines.back(), L"1c остановлено...");
}

// The flag folder is shared with the 1C side; the service runs as
// LocalSystem. A link planted under the flag's name must not make it
// truncate the file behind the link.
TEST_F(Controller, FlagThatIsALinkIsRefusedAndItsTargetKept) {
    struct Case {
        const char* name;
        bool symbolic;
        bool targetExists;
    };
    for (const Case& k : {Case{"hard link", false, true}, Case{"symbolic link", true, true},
                          Case{"dangling symbolic link", true, false}}) {
        SCOPED_TRACE(k.name);
        testing_support::TempDir other(L"victim");
        const std::wstring victim = other / L"system.dat";
        if (k.targetExists) WriteBytes(victim, "precious");
        testing_support::RemoveLink(FlagPath());
        const bool made = k.symbolic ? testing_support::MakeLink(FlagPath(), victim, false)
                                     : testing_support::MakeHardLink(FlagPath(), victim);
        ASSERT_TRUE(made) << "cannot plant the link";
        testing_support::StandInFolder client;
        ServiceSettings s = FileInfobase(false);
        s.BinPath = client.Exe();
        WriteSettings(s);
        TMainTaskProcessor c(Settings(), Env());
        c.Start1C();
        ASSERT_NE(c.dw1CProccessID, 0u) << LogText();
        const DWORD pid = c.dw1CProccessID;
        EXPECT_NO_THROW(c.Stop1C());
        if (k.targetExists) {
            EXPECT_EQ(ReadBytes(victim), "precious");
        } else {
            EXPECT_EQ(::GetFileAttributesW(victim.c_str()), INVALID_FILE_ATTRIBUTES)
                << "the link's target was created";
        }
        EXPECT_TRUE(LogHasLineStartingWith(L"Флаг-файл " + FlagPath() + L" не создан: это ссылка"));
        // Closed the other way instead.
        EXPECT_TRUE(client.Has(L"wm_close"));
        EXPECT_FALSE(ProcessRuns(pid));
    }
}

}  // namespace
