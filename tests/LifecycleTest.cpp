// One client of ours, always accounted for: while the service runs one
// client runs, and none once it reports stopped, or the log and the stop's
// exit code say that one could not be ended. Real processes under Wine: the
// controller and the module in this process, and Service.exe through the
// service control manager.

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ControllerFixture.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/ServiceApp.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "service/ServiceThreadUnit.h"
#include "service/main.h"
#include "support/ModuleRun.h"
#include "support/OurService.h"
#include "support/ServiceRecorders.h"

namespace ts = testing_support;

namespace {

using Lines = std::vector<std::wstring>;

const std::wstring kNoFlagHead = L"Флаг-файл не создан: Cannot create file \"";
const std::wstring kNoFlagTail = L" 1с закрывается сообщением WM_CLOSE";
const std::wstring kForcedHead = L"1с не закрылось за ";
const wchar_t kLastBanner[] = L"----------------------Thread Tarminated------------------";

bool StartsWith(const std::wstring& text, const std::wstring& head) { return text.rfind(head, 0) == 0; }
bool EndsWith(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Dump(const Lines& lines) {
    std::wstring all;
    for (const std::wstring& l : lines) all += l + L"\n";
    return plat::ToUtf8(all);
}

// The client's handle number as "#", the line of a flag that could not be
// made as "no flag <path>" once its head and tail are checked, the forced
// end as "forced". Ready for input may come a moment before the main window
// exists: the line that the close request waits for it is left out.
Lines Masked(Lines lines) {
    lines.erase(
        std::remove(lines.begin(), lines.end(),
                    L"Главное окно 1с пока не найдено: WM_CLOSE будет отправлено, когда оно появится"),
        lines.end());
    lines = ts::WithHandleMasked(std::move(lines));
    for (std::wstring& line : lines) {
        if (StartsWith(line, kNoFlagHead) && EndsWith(line, kNoFlagTail))
            line = L"no flag " + line.substr(kNoFlagHead.size(),
                                             line.find(L'"', kNoFlagHead.size()) - kNoFlagHead.size());
        if (StartsWith(line, kForcedHead) && line.find(L"принудительно") != std::wstring::npos)
            line = L"forced";
    }
    return lines;
}

Lines Since(const Lines& lines, size_t from) {
    return Lines(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end());
}

bool InJob(HANDLE job, DWORD pid) {
    plat::UniqueHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
    BOOL in = FALSE;
    return process && ::IsProcessInJob(process.get(), job, &in) && in;
}

bool GoneWithin(DWORD pid, DWORD ms) {
    plat::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    return !process || ::WaitForSingleObject(process.get(), ms) == WAIT_OBJECT_0;
}

// The process id the stand-in recorded after "child ".
DWORD ChildPid(const ts::StandInFolder& client) {
    for (const std::wstring& e : client.Events())
        if (StartsWith(e, L"child ") && e.find_first_not_of(L"0123456789", 6) == std::wstring::npos)
            return static_cast<DWORD>(std::wcstoul(e.c_str() + 6, nullptr, 10));
    return 0;
}

// --------------------------------------------------- the controller itself

struct Lifecycle : ts::ControllerFixture {
    static void WatchUntilFound(TMainTaskProcessor& c) {
        for (int i = 0; i < 10 && !c.hMain1CWindow; ++i) c.Sleepy();
    }
};

TEST_F(Lifecycle, FlagThatCannotBeMadeClosesTheClientByWmCloseInstead) {
    struct Case {
        const char* name;
        const wchar_t* basePath;  // under the test's folder; null: the infobase folder
        bool flagIsFolder;
        bool watched;  // false: the stop comes before any watch step found the window
    };
    const Case cases[] = {
        {"BasePath missing", L"gone", false, true},
        {"BasePath is a file", L"a file", false, true},
        {"wm_close is a folder", nullptr, true, true},
        {"wm_close is a folder, window not yet found", nullptr, true, false},
    };
    ts::WriteBytes(temp / L"a file", "x");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ts::StandInFolder client;
        ServiceSettings s = FileInfobase(false);
        s.BinPath = client.Exe();
        if (k.basePath) s.BasePath = temp.Path() + k.basePath;
        WriteSettings(s);
        if (k.flagIsFolder) {
            ASSERT_TRUE(::CreateDirectoryW(FlagPath().c_str(), nullptr));
        }
        const size_t before = LogLines().size();

        TMainTaskProcessor c(Settings(), Env());
        c.Start1C();
        ASSERT_NE(c.dw1CProccessID, 0u) << LogText();
        const DWORD pid = c.dw1CProccessID;
        if (k.watched) WatchUntilFound(c);
        EXPECT_EQ(c.hMain1CWindow != nullptr, k.watched);
        EXPECT_NO_THROW(c.Stop1C());

        EXPECT_TRUE(GoneWithin(pid, 0));
        EXPECT_TRUE(client.Has(L"wm_close"));
        EXPECT_TRUE(client.Has(L"exit 0 (closed)"));
        EXPECT_FALSE(c.ClientLeftRunning());
        const Lines lines = Since(LogLines(), before);
        EXPECT_EQ(Masked(lines), (Lines{L"Старт 1c...", L"#", L"no flag " + s.BasePath + L"\\wm_close",
                                        L"Остановка 1c...", L"1c остановлено..."}))
            << Dump(lines);
        if (k.flagIsFolder) {
            EXPECT_TRUE(plat::DirectoryExists(FlagPath()));  // left as it was
            ::RemoveDirectoryW(FlagPath().c_str());
        }
    }
}

TEST_F(Lifecycle, FlagFallbackStillEndsAClientThatIgnoresWmCloseAtTheLimit) {
    ServiceSettings s = FileInfobase(false);
    s.BasePath = temp.Path() + L"gone";
    WriteSettings(s);
    standIn.Set(L"IgnoreClose", L"1");
    TMainTaskProcessor c(Settings(2000), Env());
    c.Start1C();
    WatchUntilFound(c);
    const DWORD pid = c.dw1CProccessID;
    const ULONGLONG began = ::GetTickCount64();
    EXPECT_NO_THROW(c.Stop1C());
    const ULONGLONG took = ::GetTickCount64() - began;
    EXPECT_GE(took, 1900u);
    EXPECT_LT(took, 8000u);
    EXPECT_TRUE(GoneWithin(pid, 0));
    EXPECT_TRUE(standIn.Has(L"wm_close ignored"));
    EXPECT_EQ(Masked(LogLines()), (Lines{L"Старт 1c...", L"#", L"no flag " + s.BasePath + L"\\wm_close",
                                         L"Остановка 1c...", L"forced", L"1c остановлено..."}))
        << Dump(LogLines());
}

// A client that stops answering as its window appears: hiding that window
// must not wait for the client, and the stop still ends it at the limit.
TEST_F(Lifecycle, ClientHungBeforeItsWindowWasHiddenIsFoundAndEndedAtTheLimit) {
    WriteSettings(FileInfobase(true));
    standIn.Set(L"MainWindowDelayMs", L"300");
    standIn.Set(L"HangWithWindows", L"1");
    TMainTaskProcessor c(Settings(2000), Env());
    c.Start1C();
    ASSERT_NE(c.dw1CProccessID, 0u) << LogText();
    ASSERT_TRUE(standIn.WaitFor(L"hang begins", 20000));
    WatchUntilFound(c);
    EXPECT_NE(c.hMain1CWindow, nullptr);
    const DWORD pid = c.dw1CProccessID;
    c.Stop1C();
    EXPECT_TRUE(GoneWithin(pid, 0));
    EXPECT_EQ(Masked(LogLines()),
              (Lines{L"Старт 1c...", L"#", L"Остановка 1c...", L"forced", L"1c остановлено..."}))
        << Dump(LogLines());
}

// Ready for input before its main window exists (a splash screen first):
// the close request waits for the window, within the stop limit.
TEST_F(Lifecycle, WmCloseWaitsForAMainWindowThatComesLate) {
    WriteSettings(FileInfobase(true));
    // Long enough that the stop below still comes before the window on a
    // loaded machine; the stop waits for it, within its limit.
    standIn.Set(L"MainWindowDelayMs", L"4000");
    TMainTaskProcessor c(Settings(15000), Env());
    c.Start1C();
    ASSERT_NE(c.dw1CProccessID, 0u) << LogText();
    ASSERT_TRUE(standIn.Has(L"ready"));
    ASSERT_FALSE(standIn.Has(L"visible main 1"));  // no window yet
    const DWORD pid = c.dw1CProccessID;
    c.Stop1C();
    EXPECT_TRUE(GoneWithin(pid, 0));
    EXPECT_TRUE(standIn.Has(L"wm_close"));
    EXPECT_TRUE(standIn.Has(L"exit 0 (closed)"));
    const Lines lines = LogLines();
    ASSERT_EQ(lines.size(), 5u) << Dump(lines);
    EXPECT_EQ(Lines(lines.begin() + 2, lines.end()),
              (Lines{L"Главное окно 1с пока не найдено: WM_CLOSE будет отправлено, когда оно появится",
                     L"Остановка 1c...", L"1c остановлено..."}));
}

// The kept handle no longer names the client's window (it went, and the
// handle now belongs to someone else): the window is looked up again and
// the client still closes in order.
TEST_F(Lifecycle, StaleMainWindowIsLookedUpAgainAtStop) {
    WriteSettings(FileInfobase(true));
    TMainTaskProcessor c(Settings(5000), Env());
    c.Start1C();
    WatchUntilFound(c);
    ASSERT_NE(c.hMain1CWindow, nullptr);
    const HWND real = c.hMain1CWindow;
    const DWORD pid = c.dw1CProccessID;
    c.hMain1CWindow = ::GetDesktopWindow();
    c.Stop1C();
    EXPECT_EQ(c.hMain1CWindow, real);
    EXPECT_TRUE(GoneWithin(pid, 0));
    EXPECT_TRUE(standIn.Has(L"wm_close"));
    EXPECT_EQ(Masked(LogLines()),
              (Lines{L"Старт 1c...", L"#", L"Остановка 1c...", L"1c остановлено..."}));
}

// The job ends the client, and what the client started, when its last
// handle goes: with the controller here, with the service's process there.
TEST_F(Lifecycle, ClientAndItsOwnProcessesRunInAJobThatEndsThemWithTheController) {
    for (const bool orderlyStop : {false, true}) {
        SCOPED_TRACE(orderlyStop ? "after an orderly stop" : "the controller goes without a stop");
        ts::StandInFolder client;
        client.Set(L"Child", L"1");
        ServiceSettings s = FileInfobase(false);
        s.BinPath = client.Exe();
        WriteSettings(s);
        ::DeleteFileW(FlagPath().c_str());
        auto c = std::make_unique<TMainTaskProcessor>(Settings(), Env());
        c->Start1C();
        ASSERT_NE(c->dw1CProccessID, 0u) << LogText();
        const DWORD pid = c->dw1CProccessID;
        ASSERT_TRUE(client.WaitFor(L"child waiting", 10000));
        const DWORD child = ChildPid(client);
        ASSERT_NE(child, 0u);
        ASSERT_NE(c->Job(), nullptr);
        EXPECT_TRUE(InJob(c->Job(), pid));
        EXPECT_TRUE(InJob(c->Job(), child));
        EXPECT_FALSE(InJob(c->Job(), ::GetCurrentProcessId()));
        if (orderlyStop) {
            c->Stop1C();
            EXPECT_TRUE(GoneWithin(pid, 0));
            EXPECT_FALSE(GoneWithin(child, 0));  // the client's helper outlives the client...
        } else {
            EXPECT_FALSE(GoneWithin(pid, 0));
        }
        c.reset();
        // ...but not the job.
        EXPECT_TRUE(GoneWithin(pid, 5000));
        EXPECT_TRUE(GoneWithin(child, 5000));
    }
}

// Processes of this prefix running the given executable name.
size_t ProcessesNamed(const wchar_t* name) {
    const plat::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    size_t count = 0;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry))
        if (::lstrcmpiW(entry.szExeFile, name) == 0) ++count;
    return count;
}

// An error between the suspended launch and its resumption ends the client:
// none is left suspended, out of reach of any stop.
TEST_F(Lifecycle, ALaunchThatFailsHalfWayLeavesNoSuspendedClient) {
    ts::StandInFolder client;
    ServiceSettings s = FileInfobase(false);
    s.BinPath = client.Exe();
    WriteSettings(s);
    const size_t before = ProcessesNamed(L"1cv8.exe");
    ControllerEnvironment env = Env();
    env.makeJob = []() -> HANDLE { throw plat::Error(L"no job today"); };
    {
        TMainTaskProcessor c(Settings(), std::move(env));
        EXPECT_THROW(c.Start1C(), plat::Error);
        EXPECT_EQ(c.dw1CProccessID, 0u);
    }
    // An ended process may linger a moment in the list.
    for (int i = 0; i < 100 && ProcessesNamed(L"1cv8.exe") > before; ++i) ::Sleep(50);
    EXPECT_EQ(ProcessesNamed(L"1cv8.exe"), before);
    EXPECT_TRUE(client.Events().empty()) << "the client ran";
}

// Without the job the client still runs: the launch goes on and says so
// once, also when the client is launched again.
TEST_F(Lifecycle, JobThatCannotBeHadNeverFailsTheLaunch) {
    struct Case {
        const char* name;
        std::function<HANDLE()> makeJob;
        DWORD code;
    };
    const Case cases[] = {
        {"cannot be made",
         [] {
             ::SetLastError(ERROR_ACCESS_DENIED);
             return static_cast<HANDLE>(nullptr);
         },
         ERROR_ACCESS_DENIED},
        // Not a job at all: the client cannot be put in it.
        {"refuses the client", [] { return ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }, 0},
    };
    const std::wstring head = L"Не удалось поместить 1с в объект задания службы: ";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ts::StandInFolder client;
        ServiceSettings s = FileInfobase(false);
        s.BinPath = client.Exe();
        WriteSettings(s);
        ::DeleteFileW(FlagPath().c_str());
        const size_t before = LogLines().size();
        ControllerEnvironment env = Env();
        env.makeJob = k.makeJob;
        TMainTaskProcessor c(Settings(), std::move(env));
        for (int launch = 0; launch < 2; ++launch) {
            c.Start1C();
            ASSERT_NE(c.dw1CProccessID, 0u) << LogText();
            EXPECT_EQ(c.Job(), nullptr);
            if (launch == 0) {
                // As the exchange thread does before a relaunch.
                const plat::UniqueHandle first(
                    ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, c.dw1CProccessID));
                ::TerminateProcess(first.get(), 1);
                ::WaitForSingleObject(first.get(), 5000);
                c.h1CProccess.reset();
                c.dw1CProccessID = 0;
                c.hMain1CWindow = nullptr;
            }
        }
        const DWORD pid = c.dw1CProccessID;
        c.Stop1C();
        EXPECT_TRUE(GoneWithin(pid, 0));
        const Lines lines = Masked(Since(LogLines(), before));
        ASSERT_EQ(lines.size(), 6u) << Dump(lines);
        EXPECT_EQ(lines[0], L"Старт 1c...");
        EXPECT_EQ(lines[1].rfind(head, 0), 0u) << Dump(lines);
        if (k.code) {
            const std::wstring said = head + plat::SystemErrorText(k.code) + L" (код " +
                                      std::to_wstring(k.code) + L"). ";
            EXPECT_EQ(lines[1].rfind(said, 0), 0u);
        }
        EXPECT_EQ(Lines(lines.begin() + 2, lines.end()),
                  (Lines{L"Старт 1c...", L"#", L"Остановка 1c...", L"1c остановлено..."}));
    }
}

TEST_F(Lifecycle, FailedLaunchSaysWhyRightAfterTheStartLine) {
    ts::WriteBytes(temp / L"text.exe", "not a program");
    struct Case {
        const char* name;
        std::wstring binPath;
        std::vector<DWORD> codes;  // empty: any code but 0
    };
    const Case cases[] = {
        {"missing", temp.Path() + L"missing\\1cv8.exe", {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}},
        {"a folder", temp.Path().substr(0, temp.Path().size() - 1), {}},
        {"not an executable", temp / L"text.exe", {}},
        {"empty", L"", {}},
    };
    const std::wstring head = L"Не удалось запустить 1с: ";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ServiceSettings s = FileInfobase(false);
        s.BinPath = k.binPath;
        WriteSettings(s);
        const size_t before = LogLines().size();
        TMainTaskProcessor c(Settings(), Env());
        c.Start1C();
        EXPECT_EQ(c.dw1CProccessID, 0u);
        c.Stop1C();
        const Lines lines = Since(LogLines(), before);
        ASSERT_EQ(lines.size(), 2u) << Dump(lines);
        EXPECT_EQ(lines[0], L"Старт 1c...");
        const size_t open = lines[1].rfind(L" (код ");
        ASSERT_NE(open, std::wstring::npos) << Dump(lines);
        const DWORD code = static_cast<DWORD>(std::wcstoul(lines[1].c_str() + open + 6, nullptr, 10));
        EXPECT_NE(code, 0u);
        if (!k.codes.empty()) {
            EXPECT_NE(std::find(k.codes.begin(), k.codes.end(), code), k.codes.end()) << code;
        }
        EXPECT_EQ(lines[1],
                  head + plat::SystemErrorText(code) + L" (код " + std::to_wstring(code) + L")");
    }
}

// ------------------------------------------------- the module in process

// A stop limit of 2 s: a client that does not close is ended soon.
struct ModuleRun : ts::ModuleRun {
    ModuleRun() : ts::ModuleRun(2000) {}
};

TEST(LifecycleModule, StopExitCodeSaysWhetherTheClientWasEnded) {
    struct Case {
        const char* name;
        bool ignoreClose;
        bool cannotEnd;
        bool threadError;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"closes when asked", false, false, false, NO_ERROR},
        {"ended at the limit", true, false, false, NO_ERROR},
        {"cannot be ended", true, true, false, ERROR_PROCESS_ABORTED},
        {"an error ended the exchange thread", false, false, true, ERROR_EXCEPTION_IN_SERVICE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ModuleRun run;
        if (k.ignoreClose) run.client.Set(L"IgnoreClose", L"1");
        if (k.cannotEnd)
            run.module.ClientEnvironment.controller.endProcess = [](HANDLE, UINT) {
                ::SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            };
        if (k.threadError)
            run.module.ClientEnvironment.controller.loadLogon = []() -> InfobaseLogon {
                throw plat::Error(L"хранилище недоступно");
            };
        {
            plat::ServiceRunner runner(run.module, run.status, run.events);
            runner.Begin();
            for (int i = 0; i < 500 && run.status.State() != SERVICE_RUNNING; ++i) ::Sleep(20);
            ASSERT_EQ(run.status.State(), DWORD(SERVICE_RUNNING));
            if (!k.threadError) {
                ASSERT_TRUE(run.client.WaitFor(L"visible main 0", 20000));
            } else {
                // The error ends the thread before the stop: a stop that came
                // first would find it still reading and end it in order.
                ASSERT_NE(run.module.ExchangeThread(), nullptr);
                ASSERT_EQ(::WaitForSingleObject(run.module.ExchangeThread()->Handle(), 20000),
                          WAIT_OBJECT_0);
            }
            runner.Controller(SERVICE_CONTROL_STOP);
            runner.Wait();
        }
        const SERVICE_STATUS last = run.status.reports.back();
        EXPECT_EQ(last.dwCurrentState, DWORD(SERVICE_STOPPED));
        EXPECT_EQ(last.dwWin32ExitCode, k.exitCode);
        const Lines log = run.Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), kLastBanner);
        const bool says = std::find(log.begin(), log.end(),
                                    L"Не удалось завершить процесс 1с: " +
                                        plat::SystemErrorText(ERROR_ACCESS_DENIED)) != log.end();
        EXPECT_EQ(says, k.cannotEnd) << Dump(log);
        const bool ended = std::find(log.begin(), log.end(), L"1c остановлено...") != log.end();
        EXPECT_EQ(ended, !k.cannotEnd && !k.threadError) << Dump(log);
        // Whatever the stop said, the client is gone with the controller's job.
        if (const DWORD pid = run.client.LastPid()) {
            EXPECT_TRUE(GoneWithin(pid, 5000));
        }
    }
}

// ------------------------------------------------------------ installation

using ts::RecordingBoxes;

// Records what installation passes, then lets the system have it (or refuses
// one level, to show that a refusal undoes the installation).
struct RecordingConfig : plat::ServiceConfig {
    std::vector<DWORD> levels;
    DWORD resetPeriod = 0;
    bool rebootMessageOrCommand = false;
    std::vector<SC_ACTION> actions;
    DWORD refuse = 0;
    void Change(SC_HANDLE service, DWORD level, void* info) override {
        levels.push_back(level);
        if (level == SERVICE_CONFIG_FAILURE_ACTIONS) {
            const auto* f = static_cast<const SERVICE_FAILURE_ACTIONSW*>(info);
            resetPeriod = f->dwResetPeriod;
            rebootMessageOrCommand = f->lpRebootMsg || f->lpCommand;
            actions.assign(f->lpsaActions, f->lpsaActions + f->cActions);
        }
        if (level == refuse) throw plat::Error::FromCode(L"ChangeServiceConfig2W", ERROR_ACCESS_DENIED);
        plat::SystemServiceConfig().Change(service, level, info);
    }
};

bool Registered(const wchar_t* name) {
    plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    return static_cast<bool>(
        plat::UniqueServiceHandle(::OpenServiceW(scm.get(), name, SERVICE_QUERY_CONFIG)));
}

TEST(LifecycleInstall, AsksForARestartAfterTheFirstTwoFailuresOnly) {
    TService1C module;
    ts::RecordingEventLog events;
    RecordingBoxes boxes;
    RecordingConfig config;
    plat::ServiceApplication app(boxes, events, config);
    app.CreateForm(module);
    ASSERT_TRUE(app.Install(true)) << (boxes.errors.empty() ? "" : plat::ToUtf8(boxes.errors[0]));

    // The failure-actions flag stays off: a stop that reports a non-zero exit
    // code (a client that could not be ended) is no crash to restart after.
    EXPECT_EQ(config.levels,
              (std::vector<DWORD>{SERVICE_CONFIG_PRESHUTDOWN_INFO, SERVICE_CONFIG_FAILURE_ACTIONS}));
    EXPECT_EQ(config.resetPeriod, 86400u);
    EXPECT_FALSE(config.rebootMessageOrCommand);
    ASSERT_EQ(config.actions.size(), 3u);
    const SC_ACTION expected[] = {
        {SC_ACTION_RESTART, 60000}, {SC_ACTION_RESTART, 60000}, {SC_ACTION_NONE, 0}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(config.actions[i].Type, expected[i].Type) << i;
        EXPECT_EQ(config.actions[i].Delay, expected[i].Delay) << i;
    }

    // Windows keeps them; Wine accepts the call and keeps nothing.
    {
        plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        plat::UniqueServiceHandle s(::OpenServiceW(scm.get(), L"Service1C", SERVICE_QUERY_CONFIG));
        std::vector<BYTE> buffer(4096);
        DWORD needed = 0;
        if (::QueryServiceConfig2W(s.get(), SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(),
                                   static_cast<DWORD>(buffer.size()), &needed)) {
            const auto* stored = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(buffer.data());
            EXPECT_EQ(stored->dwResetPeriod, 86400u);
            ASSERT_EQ(stored->cActions, 3u);
            EXPECT_EQ(stored->lpsaActions[0].Type, SC_ACTION_RESTART);
            EXPECT_EQ(stored->lpsaActions[2].Type, SC_ACTION_NONE);
        } else {
            std::printf("the system keeps no failure actions to read back (error %lu)\n",
                        static_cast<unsigned long>(::GetLastError()));
        }
    }
    ASSERT_TRUE(app.Uninstall(true));

    // A refusal of the failure actions is a failed installation, undone.
    RecordingConfig refusing;
    refusing.refuse = SERVICE_CONFIG_FAILURE_ACTIONS;
    RecordingBoxes refusedBoxes;
    plat::ServiceApplication refused(refusedBoxes, events, refusing);
    refused.CreateForm(module);
    EXPECT_FALSE(refused.Install(true));
    EXPECT_EQ(refusedBoxes.errors.size(), 1u);
    EXPECT_FALSE(Registered(L"Service1C"));
}

// ------------------------------------ Service.exe under the service manager

using testing_support::OpenOurs;
using testing_support::Query;
using testing_support::RemoveOurs;
using testing_support::RunAndWait;
using testing_support::WaitState;

std::wstring Lower(std::wstring text) {
    if (!text.empty()) ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

using UnixNameFn = char*(CDECL*)(LPCWSTR);
UnixNameFn WineUnixName() {
    return reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// The Linux process of a Wine process of our own prefix, found by its
// command line (Wine shows the Windows one) and the prefix in its
// environment; 0 unless exactly one matches.
unsigned long LinuxPidOf(const std::wstring& exe) {
    std::wstring prefix(32768, L'\0');
    prefix.resize(::GetEnvironmentVariableW(L"WINEPREFIX", prefix.data(), 32768));
    if (prefix.empty()) return 0;
    const std::string ourPrefix = "WINEPREFIX=" + plat::ToUtf8(prefix) + '\0';
    const std::wstring exeLower = Lower(exe);
    std::vector<unsigned long> found;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(L"Z:\\proc\\*", &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::wstring name = data.cFileName;
        if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
        const std::wstring dir = L"Z:\\proc\\" + name + L"\\";
        std::wstring cmdline = Lower(plat::FromUtf8(ts::ReadBytes(dir + L"cmdline")));
        if (!cmdline.empty() && cmdline[0] == L'"') cmdline.erase(0, 1);
        if (cmdline.rfind(exeLower, 0) != 0) continue;
        if (('\0' + ts::ReadBytes(dir + L"environ")).find('\0' + ourPrefix) == std::string::npos)
            continue;
        found.push_back(std::wcstoul(name.c_str(), nullptr, 10));
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return found.size() == 1 ? found[0] : 0;
}

class ServiceLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveOurs();
        ClearLog();
        ASSERT_TRUE(
            ::CopyFileW((plat::ExeFolder() + L"..\\service\\Service.exe").c_str(), exe.c_str(), FALSE));
    }
    void TearDown() override { RemoveOurs(); }

    static void ClearLog() { ts::RemoveTree(LogWriter::LogFolder()); }

    static Lines Log() { return ts::LogMessagesIn(); }

    void InstallAndStart(const ts::StandInFolder& client, const std::wstring& basePath,
                         int stopTimeout) {
        ServiceSettings settings;
        settings.BinPath = client.Exe();
        settings.BasePath = basePath;
        SaveSettings(settings, folder / L"Service.ini");
        ::WritePrivateProfileStringW(L"Service", L"StopTimeout", std::to_wstring(stopTimeout).c_str(),
                                     (folder / L"Service.ini").c_str());
        ASSERT_EQ(RunAndWait(L"\"" + exe + L"\" /install /silent", 30000), 0u);
        plat::UniqueServiceHandle s = OpenOurs(SERVICE_START);
        ASSERT_TRUE(s && ::StartServiceW(s.get(), 0, nullptr)) << ::GetLastError();
        ASSERT_TRUE(WaitState(SERVICE_RUNNING, 20000));
        ASSERT_TRUE(client.WaitFor(L"visible main 0", 20000));
    }

    ts::TempDir folder{L"svc dir"};
    ts::TempDir base{L"base"};
    std::wstring exe = folder / L"Service.exe";
};

TEST_F(ServiceLifecycle, FlagThatCannotBeMadeStillEndsTheClientBeforeStopped) {
    ts::WriteBytes(base / L"a file", "x");
    struct Case {
        const char* name;
        std::wstring basePath;
        bool flagIsFolder;
        bool ignoreClose;
    };
    const std::wstring infobase = base.Path().substr(0, base.Path().size() - 1);
    const Case cases[] = {
        {"BasePath missing", base / L"gone", false, false},
        {"BasePath is a file", base / L"a file", false, false},
        {"wm_close is a folder", infobase, true, false},
        {"BasePath missing, client ignores WM_CLOSE", base / L"gone", false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RemoveOurs();
        ClearLog();
        ts::StandInFolder client;
        if (k.ignoreClose) client.Set(L"IgnoreClose", L"1");
        if (k.flagIsFolder) ::CreateDirectoryW((base / L"wm_close").c_str(), nullptr);
        InstallAndStart(client, k.basePath, 3);
        const DWORD pid = client.LastPid();

        SERVICE_STATUS status{};
        ASSERT_TRUE(::ControlService(OpenOurs(SERVICE_STOP).get(), SERVICE_CONTROL_STOP, &status));
        ASSERT_TRUE(WaitState(SERVICE_STOPPED, 20000));
        EXPECT_TRUE(GoneWithin(pid, 0)) << "STOPPED came before the client's end";
        EXPECT_EQ(Query().dwWin32ExitCode, DWORD(NO_ERROR));
        EXPECT_TRUE(client.Has(k.ignoreClose ? L"wm_close ignored" : L"wm_close"));

        const Lines log = Masked(Log());
        ASSERT_GE(log.size(), 9u) << Dump(log);
        const Lines stop(log.end() - (k.ignoreClose ? 6 : 5), log.end());
        Lines expected{L"#", L"no flag " + k.basePath + L"\\wm_close", L"Остановка 1c..."};
        if (k.ignoreClose) expected.push_back(L"forced");
        expected.push_back(L"1c остановлено...");
        expected.push_back(kLastBanner);
        EXPECT_EQ(stop, expected) << Dump(log);
        ::RemoveDirectoryW((base / L"wm_close").c_str());
    }
}

TEST_F(ServiceLifecycle, KilledServiceProcessTakesItsClientWithIt) {
    ts::StandInFolder client;
    client.Set(L"Child", L"1");
    InstallAndStart(client, base.Path().substr(0, base.Path().size() - 1), 20);
    const DWORD clientPid = client.LastPid();
    ASSERT_TRUE(client.WaitFor(L"child waiting", 10000));
    const DWORD child = ChildPid(client);
    const DWORD servicePid = Query().dwProcessId;
    ASSERT_NE(servicePid, 0u);

    if (WineUnixName()) {
        // Under Wine: the service's Linux process, killed as a crash or an
        // OOM killer would, with no chance to run any code of its own.
        const unsigned long linuxPid = LinuxPidOf(exe);
        ASSERT_NE(linuxPid, 0u) << "the service's Linux process was not found in /proc";
        const std::wstring killLine = L"Z:\\bin\\sh -c \"kill -KILL " + std::to_wstring(linuxPid) +
                                      L"\"";
        RunAndWait(killLine, 10000);
        const std::wstring procEntry = L"Z:\\proc\\" + std::to_wstring(linuxPid);
        for (int i = 0; i < 100 && ::GetFileAttributesW(procEntry.c_str()) != INVALID_FILE_ATTRIBUTES;
             ++i)
            ::Sleep(50);
        ASSERT_EQ(::GetFileAttributesW(procEntry.c_str()), INVALID_FILE_ATTRIBUTES) << "not killed";
    } else {
        plat::UniqueHandle service(::OpenProcess(PROCESS_TERMINATE, FALSE, servicePid));
        ASSERT_TRUE(service && ::TerminateProcess(service.get(), 9));
    }
    EXPECT_TRUE(GoneWithin(clientPid, 10000)) << "the client outlived its service";
    EXPECT_TRUE(GoneWithin(child, 10000)) << "the client's own process outlived the service";
    EXPECT_FALSE(client.Has(L"flag seen"));  // ended abruptly, not asked

    // A new start (the system's failure actions on Windows; Wine never sees
    // the process go and keeps reporting it running, but starts it again)
    // brings back exactly one client, which an orderly stop then closes.
    bool restarted = false;
    for (int i = 0; i < 50 && !restarted; ++i) {
        restarted = ::StartServiceW(OpenOurs(SERVICE_START).get(), 0, nullptr);
        if (!restarted) ::Sleep(200);
    }
    ASSERT_TRUE(restarted) << ::GetLastError();
    ASSERT_TRUE(client.WaitFor(L"visible main 0", 20000));
    for (int i = 0; i < 100 && client.LastPid() == clientPid; ++i) ::Sleep(100);
    const DWORD second = client.LastPid();
    ASSERT_NE(second, clientPid);
    ASSERT_TRUE(WaitState(SERVICE_RUNNING, 20000));
    SERVICE_STATUS status{};
    ASSERT_TRUE(::ControlService(OpenOurs(SERVICE_STOP).get(), SERVICE_CONTROL_STOP, &status));
    ASSERT_TRUE(WaitState(SERVICE_STOPPED, 20000));
    EXPECT_TRUE(GoneWithin(second, 0));
    EXPECT_TRUE(client.Has(L"flag seen"));
}

}  // namespace
