// Service.exe end to end through the system's service control manager: each
// case copies Service.exe into a folder of its own (with a blank in its
// path), writes Service.ini beside it pointing at a copy of the stand-in
// client, installs, starts and stops the service and reads the day's log.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fixtures/StandIn.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/ServiceApp.h"
#include "platform/ServiceInstall.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "service/LogUnit.h"
#include "shared/ServiceIdentity.h"
#include "shared/LogonStore.h"
#include "shared/ServiceSettings.h"
#include "support/DayLog.h"
#include "support/OurService.h"
#include "support/TestSupport.h"
#include "version.h"

namespace ts = testing_support;

namespace {

// The banners are compared with whole log messages, so the dashes and the spelling must match the
// log character for character.
const wchar_t kStartBanner[] = L"---------------------Service Start-----------------------";
const wchar_t kStartedBanner[] = L"---------------------Service Started---------------------";
const wchar_t kLastBanner[] = L"----------------------Thread Tarminated------------------";

// Resolved from the test program's own folder, so the build has to place the service folder beside
// the one that holds the tests.
std::wstring BuiltServiceExe() { return plat::ExeFolder() + L"..\\service\\Service.exe"; }

// --- processes ---

using ts::Child;
using ts::WaitExit;

// Standard handles are replaced as a set of three. A caller that gives only an input therefore has
// this process's own output and error passed along, so that the child still has somewhere to
// write.
Child Launch(const std::wstring& commandLine, HANDLE stdinRead = nullptr) {
    ts::ChildStart how;
    if (stdinRead) {
        how.standardHandles = true;
        how.input = stdinRead;
        how.output = ::GetStdHandle(STD_OUTPUT_HANDLE);
        how.error = ::GetStdHandle(STD_ERROR_HANDLE);
    }
    return ts::StartChild(commandLine, how);
}

// Id 0 means there is nothing to end. A wait of zero milliseconds tells a running process from one
// that has already exited, and the wait after TerminateProcess is needed because that call returns
// before the process is gone.
void EndProcess(DWORD pid) {
    if (!pid) return;
    plat::UniqueHandle p(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    if (p && ::WaitForSingleObject(p.get(), 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(p.get(), 1);
        ::WaitForSingleObject(p.get(), 5000);
    }
}

// The process's message box ("#32770"), once it shows.
HWND FindBox(DWORD pid, DWORD timeoutMs) {
    // The enumeration callback must be a lambda without captures to convert to a function pointer,
    // so the wanted id and the result travel through the LPARAM. EnumWindows returns only when it
    // is done, so the local object outlives its use.
    struct Search {
        DWORD pid;
        HWND found;
    } search{pid, nullptr};
    // One pass about every 100 ms: a timeout of 20000 gives up to 200 passes, and a timeout of 0
    // returns null without looking once.
    for (DWORD waited = 0; waited < timeoutMs; waited += 100) {
        ::EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(w, &owner);
                wchar_t cls[64] = {};
                ::GetClassNameW(w, cls, 64);
                // The class name alone would match dialogs of other programs, so the owning
                // process and visibility are checked too. Returning FALSE on the first match stops
                // the enumeration.
                if (owner == s->pid && ::IsWindowVisible(w) && std::wstring(cls) == L"#32770") {
                    s->found = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        ::Sleep(100);
    }
    return nullptr;
}

// The extra character is room for the terminator, which GetWindowTextW writes but does not count.
// For "abc" the buffer has 4 characters, the call returns 3 and the resize drops the terminator; a
// failed call returns 0 and gives an empty string.
std::wstring WindowText(HWND w) {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(w)) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
    return text;
}

// --- the service control manager ---

using testing_support::OpenOurs;
using testing_support::Query;
using testing_support::RemoveOurs;
using testing_support::WaitState;

// True means that the request was accepted, not that the service runs yet; callers follow it with
// WaitState(SERVICE_RUNNING).
bool StartOurs() {
    plat::UniqueServiceHandle s = OpenOurs(SERVICE_START);
    return s && ::StartServiceW(s.get(), 0, nullptr);
}

// ControlService(STOP); the last error when it is refused.
DWORD StopOurs() {
    plat::UniqueServiceHandle s = OpenOurs(SERVICE_STOP);
    SERVICE_STATUS status{};
    // A service that cannot be opened reports its error through the same return value. NO_ERROR
    // says only that the stop was accepted, and reaching STOPPED has to be awaited separately.
    if (!s) return ::GetLastError();
    return ::ControlService(s.get(), SERVICE_CONTROL_STOP, &status) ? NO_ERROR : ::GetLastError();
}

std::wstring RegText(const std::wstring& path, const wchar_t* name) {
    std::vector<wchar_t> buffer(4096);
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name,
                       RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, buffer.data(),
                       &size) != ERROR_SUCCESS)
        return L"<none>";
    return buffer.data();
}

DWORD RegNumber(const std::wstring& path, const wchar_t* name) {
    // The result of the call is not checked: a value that is missing or not a DWORD leaves
    // 0xFFFFFFFF in place, which differs from the numbers the tests expect.
    DWORD value = 0xFFFFFFFF, size = sizeof(value);
    ::RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
}

// True needs the key to open for reading, so a key that exists but denies access counts as absent.
// The wrapper closes the opened key on return.
bool KeyExists(const std::wstring& path) {
    plat::UniqueRegKey key;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

const std::wstring kServiceKey = L"SYSTEM\\CurrentControlSet\\Services\\Service1C";
// Ends in a backslash because the tests append the name of an event source to it.
const std::wstring kEventKey = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// --- the log (the service runs as the same user here, so its temp folder is ours) ---

void ClearLog() {
    // ExpectCycle counts the lines of the whole log, so lines left by an earlier case would make
    // the next one fail.
    for (const std::wstring& f : ts::LogFilesIn(LogWriter::LogFolder())) ::DeleteFileW(f.c_str());
}

// The messages of every line, without the time stamps.
std::vector<std::wstring> LogMessages() { return ts::LogMessagesIn(); }

bool IsNumber(const std::wstring& s) {
    // The test for an empty string is needed because all_of is true for an empty range. Only the
    // digits 0 to 9 pass: no sign, no blank.
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// One whole cycle: the start banners (the started banner and the controller's
// first line in either order), the stop lines, with the client's lines when
// it still ran at stop.
void ExpectCycle(const std::vector<std::wstring>& log, bool clientRan) {
    // A client that still ran at stop adds three lines, the number and the two stop lines, between
    // the fifth line and the last banner: 6 + 3 = 9. The size is asserted first because the
    // indexes below would otherwise run past the end of a short log.
    const size_t expected = clientRan ? 9 : 6;
    ASSERT_EQ(log.size(), expected) << plat::ToUtf8([&] {
        std::wstring all;
        for (auto& l : log) all += l + L"\n";
        return all;
    }());
    EXPECT_EQ(log[0], kStartBanner);
    // Comparing sets accepts the two lines in either order. The same line twice would collapse to
    // one element and fail against the expected two.
    EXPECT_EQ((std::set<std::wstring>{log[1], log[2]}),
              (std::set<std::wstring>{kStartedBanner, L"Старт 1c..."}));
    EXPECT_EQ(log[3], L"Termination");
    EXPECT_EQ(log[4], L"Ждем закрытия 1с");
    if (clientRan) {
        // The number differs from run to run, so only its form is checked.
        EXPECT_TRUE(IsNumber(log[5])) << plat::ToUtf8(log[5]);
        EXPECT_EQ(log[6], L"Остановка 1c...");
        EXPECT_EQ(log[7], L"1c остановлено...");
    }
    EXPECT_EQ(log.back(), kLastBanner);
}

class ServiceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // The old service goes before the log is cleared: one still running could write new lines
        // into the log just emptied.
        RemoveOurs();
        ClearLog();
        ASSERT_TRUE(::CopyFileW(BuiltServiceExe().c_str(), exe.c_str(), FALSE));
    }
    // A client left behind is ended by `client` itself, which checks that the
    // process is its own copy: its last id may be another program's by now.
    void TearDown() override { RemoveOurs(); }

    void WriteSettings(bool wmClose, const std::wstring& binPath = {}, int stopTimeout = 0) {
        ServiceSettings settings;
        settings.BinPath = binPath.empty() ? client.Exe() : binPath;
        // Cuts off the backslash that ends the folder's path.
        settings.BasePath = base.Path().substr(0, base.Path().size() - 1);
        settings.WMClose = wmClose;
        SaveSettings(settings, folder / L"Service.ini");
        if (stopTimeout)
            ::WritePrivateProfileStringW(L"Service", L"StopTimeout",
                                         std::to_wstring(stopTimeout).c_str(),
                                         (folder / L"Service.ini").c_str());
    }

    // The path is quoted because it contains a blank. A process still running at the timeout is
    // ended, so that it does not linger into the next step, and STILL_ACTIVE is returned, which
    // fails the callers' comparison with an exit code.
    DWORD RunService(const std::wstring& switches, DWORD timeoutMs = 30000) {
        Child child = Launch(L"\"" + exe + L"\" " + switches);
        const DWORD code = WaitExit(child, timeoutMs);
        if (code == STILL_ACTIVE) EndProcess(child.pid);
        return code;
    }

    // WriteSettings must come first, since the started service takes its client from the ini file.
    // A failed ASSERT in a helper leaves only the helper: the calling test continues with its next
    // statement.
    void InstallAndStart() {
        ASSERT_EQ(RunService(L"/install /silent"), 0u);
        ASSERT_TRUE(StartOurs()) << ::GetLastError();
        ASSERT_TRUE(WaitState(SERVICE_RUNNING, 20000));
    }

    // The timeout has to outlast the slowest stop the test allows; the case that sets a
    // StopTimeout of 20 passes 60000.
    void StopAndWait(DWORD timeoutMs = 30000) {
        ASSERT_EQ(StopOurs(), DWORD(NO_ERROR));
        ASSERT_TRUE(WaitState(SERVICE_STOPPED, timeoutMs));
    }

    ts::TempDir folder{L"svc dir"};  // a blank in the path of the executable
    ts::TempDir base{L"base"};
    ts::StandInFolder client;
    // Must stay below folder, because members are initialised in the order of their declaration.
    // TearDown runs before these members are destroyed, so the service is removed while its folder
    // still exists.
    std::wstring exe = folder / L"Service.exe";
};

}  // namespace

TEST_F(ServiceEndToEnd, InstallRegistersTheServiceAndUninstallRemovesIt) {
    WriteSettings(false, {}, 60);
    // As on a fresh machine: a copy of ours that another case left in its
    // folder would hold the executable's source and keep it.
    for (const std::wstring source : {L"Service1C", L"Service.exe"})
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kEventKey + source).c_str());
    ASSERT_EQ(RunService(L"/install /silent"), 0u);  // no box: the process ends by itself

    EXPECT_EQ(RegText(kServiceKey, L"ImagePath"), L"\"" + exe + L"\"");
    EXPECT_EQ(RegText(kServiceKey, L"DisplayName"), L"1C Service");
    EXPECT_EQ(RegText(kServiceKey, L"Description"), L"Сервис запуска 1С.");
    EXPECT_EQ(RegText(kServiceKey, L"ObjectName"), L"LocalSystem");
    EXPECT_EQ(RegNumber(kServiceKey, L"Start"), DWORD(SERVICE_AUTO_START));
    EXPECT_EQ(RegNumber(kServiceKey, L"Type"), DWORD(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(RegNumber(kServiceKey, L"ErrorControl"), DWORD(SERVICE_ERROR_NORMAL));
    {
        plat::UniqueServiceHandle s = OpenOurs(SERVICE_QUERY_CONFIG);
        SERVICE_PRESHUTDOWN_INFO pre{};
        DWORD needed = 0;
        ASSERT_TRUE(::QueryServiceConfig2W(s.get(), SERVICE_CONFIG_PRESHUTDOWN_INFO,
                                           reinterpret_cast<BYTE*>(&pre), sizeof(pre), &needed));
        EXPECT_EQ(pre.dwPreshutdownTimeout, (60u + 30u) * 1000u);  // the stop limit and a margin
    }
    for (const std::wstring source : {L"Service1C", L"Service.exe"}) {
        EXPECT_EQ(RegText(kEventKey + source, L"EventMessageFile"), exe);
        EXPECT_EQ(RegNumber(kEventKey + source, L"TypesSupported"), 7u);
    }
    EXPECT_TRUE(LogMessages().empty());  // installation logs nothing

    // A second installation fails, and says so in a box even with /silent
    // when it has no standard error (started from Explorer, a shortcut).
    ts::ChildStart noStandardError;
    noStandardError.standardHandles = true;
    Child second = ts::StartChild(L"\"" + exe + L"\" /install /silent", noStandardError);
    HWND box = FindBox(second.pid, 20000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(WindowText(::GetDlgItem(box, 0xFFFF)),
              plat::InstallErrorText(L"1C Service", L"install",
                                     L"System Error.  Code: 1073.\r\n" + plat::SystemErrorText(1073)));
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(WaitExit(second, 10000), 1u);
    EXPECT_EQ(RegText(kServiceKey, L"ImagePath"), L"\"" + exe + L"\"");  // the first one stays

    // With its standard error into a file (a script's "2> file", the settings
    // window's pipe): the words go there, and no box waits for a person.
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const std::wstring errorsPath = folder / L"errors.txt";
        plat::UniqueFile errors(::CreateFileW(errorsPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                              &inherit, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(errors);
        ts::ChildStart intoFile;
        intoFile.standardHandles = true;
        intoFile.error = errors.get();
        Child third = ts::StartChild(L"\"" + exe + L"\" /install /silent", intoFile);
        EXPECT_EQ(WaitExit(third, 20000), 1u) << "no box held it up";
        errors.reset();
        EXPECT_NE(plat::FromUtf8(ts::ReadBytes(errorsPath)).find(L"failed to install"),
                  std::wstring::npos);
    }

    ASSERT_EQ(RunService(L"-UNINSTALL -Silent"), 0u);
    EXPECT_FALSE(OpenOurs(SERVICE_QUERY_STATUS));
    EXPECT_FALSE(KeyExists(kEventKey + L"Service1C"));
    EXPECT_FALSE(KeyExists(kEventKey + L"Service.exe"));
}

// An uninstall and an install in one script, or an upgrade: the removed
// registration lingers while someone still holds it. The install waits for it.
TEST_F(ServiceEndToEnd, InstallWaitsForARemovedRegistrationToGo) {
    ASSERT_EQ(RunService(L"/install /silent"), 0u);
    // A deleted service stays registered until its last open handle is closed. Any access right
    // will do for that, so the smallest useful one is asked for.
    plat::UniqueServiceHandle held = OpenOurs(SERVICE_QUERY_STATUS);
    ASSERT_TRUE(held);
    ASSERT_EQ(RunService(L"/uninstall /silent"), 0u);
    {
        // The fixture: a registration marked for deletion, not yet gone.
        plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        // Creating a service of the same name must fail while the old one is marked for deletion;
        // this proves that the install below really meets the lingering registration.
        plat::UniqueServiceHandle probe(
            ::CreateServiceW(scm.get(), L"Service1C", L"1C Service", SERVICE_ALL_ACCESS,
                             SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                             L"probe.exe", nullptr, nullptr, nullptr, nullptr, nullptr));
        // Read at once, because DeleteService could replace the last error. Should the probe have
        // been created after all, it is deleted before the assertion leaves the test.
        const DWORD error = ::GetLastError();
        if (probe) ::DeleteService(probe.get());
        ASSERT_FALSE(probe) << "the removed registration did not linger: no fixture";
        ASSERT_EQ(error, DWORD(ERROR_SERVICE_MARKED_FOR_DELETE));
    }
    // Started without waiting: the install has to be under way while the handle is still held. The
    // second of sleep gives it time to meet the old registration before the handle is released.
    Child install = Launch(L"\"" + exe + L"\" /install /silent");
    ::Sleep(1000);
    held.reset();  // the last handle goes: so does the old registration
    EXPECT_EQ(WaitExit(install, 30000), 0u);
    EXPECT_EQ(RegText(kServiceKey, L"ImagePath"), L"\"" + exe + L"\"");
}

TEST_F(ServiceEndToEnd, ExecutableCarriesMessageTableAndVersion) {
    HMODULE module = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(L"Service failed on start: проверка")};
    const std::wstring expected = reinterpret_cast<const wchar_t*>(inserts[0]);
    plat::UniqueLocal<wchar_t> text;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
        module, plat::kEventMessageId, 0, reinterpret_cast<wchar_t*>(text.put()), 0,
        reinterpret_cast<va_list*>(inserts));
    ASSERT_GT(length, 0u) << ::GetLastError();
    EXPECT_EQ(std::wstring(text.get(), length).substr(0, expected.size()), expected);
    ::FreeLibrary(module);

    DWORD ignored = 0;
    std::vector<BYTE> info(::GetFileVersionInfoSizeW(exe.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    wchar_t* version = nullptr;
    UINT versionLength = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\041904B0\\FileVersion",
                                 reinterpret_cast<void**>(&version), &versionLength));
    EXPECT_EQ(std::wstring(version), SERVICE1C_VERSION_WTEXT);
}

class WholeCycle : public ServiceEndToEnd, public ::testing::WithParamInterface<bool> {};

// Runs once for each way of closing the client. Both must write the same nine lines; only the
// trace in the client's events and in the base folder differs.
TEST_P(WholeCycle, LogsEveryLineAndClosesTheClient) {
    const bool wmClose = GetParam();
    WriteSettings(wmClose);
    InstallAndStart();
    ASSERT_TRUE(client.WaitFor(L"visible main 0", 20000));  // running, its window hidden
    StopAndWait();
    EXPECT_TRUE(client.Has(wmClose ? L"wm_close" : L"flag seen"));
    // The file appears only when the client is closed by flag. In the other mode it is absent, and
    // ReadBytes below is expected to give nothing for it as well.
    EXPECT_EQ(plat::FileExists(base / L"wm_close"), !wmClose);
    EXPECT_TRUE(ts::ReadBytes(base / L"wm_close").empty());
    ExpectCycle(LogMessages(), true);
    // A second stop finds the service stopped and changes nothing.
    EXPECT_EQ(StopOurs(), DWORD(ERROR_SERVICE_NOT_ACTIVE));
    EXPECT_EQ(LogMessages().size(), 9u);
}

INSTANTIATE_TEST_SUITE_P(CloseModes, WholeCycle, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Gives the two runs readable names: false becomes FlagFile and true
                             // becomes WmClose.
                             return std::string(info.param ? "WmClose" : "FlagFile");
                         });

TEST_F(ServiceEndToEnd, StopDuringLaunchIsAnsweredAfterTheClientWasReadyAndEnded) {
    client.Set(L"ReadyDelayMs", L"3000");
    WriteSettings(false);
    InstallAndStart();
    const ULONGLONG asked = ::GetTickCount64();
    StopAndWait();
    // The client needs 3000 ms to be ready and part of that passes before the clock starts, so the
    // stop is required to take at least 2000 ms rather than the full delay.
    EXPECT_GE(::GetTickCount64() - asked, 2000u);
    const std::vector<std::wstring> events = client.Events();
    const auto ready = std::find(events.begin(), events.end(), L"ready");
    const auto flag = std::find(events.begin(), events.end(), L"flag seen");
    ASSERT_NE(ready, events.end());
    ASSERT_NE(flag, events.end());
    // Both iterators point into the same vector, so comparing them compares the order of the
    // events: the client was ready before it saw the flag.
    EXPECT_LT(ready, flag);
    EXPECT_FALSE(client.Has(L"visible main 0"));  // the window was never looked for
    ExpectCycle(LogMessages(), true);
}

TEST_F(ServiceEndToEnd, StopDuringLaunchByWmCloseClosesTheClientOnceReady) {
    // The main window is looked up once the client is ready and gets the
    // close request: an orderly close, long before the stop limit.
    client.Set(L"ReadyDelayMs", L"2000");
    // The limit is well above the ready delay, so an orderly close and a forced end at the limit
    // can be told apart by time.
    WriteSettings(true, {}, 20);
    InstallAndStart();
    const ULONGLONG asked = ::GetTickCount64();
    StopAndWait(60000);
    // Half of the 20 second limit. The longer wait above lets a slow stop finish and fail here
    // with its measured time.
    EXPECT_LT(::GetTickCount64() - asked, 10000u);
    EXPECT_TRUE(client.Has(L"wm_close"));
    EXPECT_TRUE(client.Has(L"exit 0 (closed)"));
    // No handle means that no process has this id any more. If one opens, it must already be
    // signalled, that is, ended.
    plat::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, client.LastPid()));
    EXPECT_TRUE(!process || ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0);
    // Ready for input may come a moment before the window exists: the close
    // request then waits for it, and says so.
    std::vector<std::wstring> log = LogMessages();
    log.erase(
        std::remove(log.begin(), log.end(),
                    L"Главное окно 1с пока не найдено: WM_CLOSE будет отправлено, когда оно появится"),
        log.end());
    ExpectCycle(log, true);  // no forced end among them
}

TEST_F(ServiceEndToEnd, StopReportsProgressWhileTheClientCloses) {
    client.Set(L"CloseDelayMs", L"4000");
    WriteSettings(false);
    InstallAndStart();
    ASSERT_TRUE(client.WaitFor(L"visible main 0", 20000));
    // StopAndWait is not used here, because the test has to sample the states between the request
    // and STOPPED itself.
    ASSERT_EQ(StopOurs(), DWORD(NO_ERROR));
    std::vector<DWORD> checkPoints;
    // 600 rounds of 100 ms bound the wait to about a minute. If they run out, the short WaitState
    // after the loop reports the failure.
    for (int i = 0; i < 600; ++i) {
        const SERVICE_STATUS_PROCESS s = Query();
        if (s.dwCurrentState == SERVICE_STOPPED) break;
        if (s.dwCurrentState == SERVICE_STOP_PENDING) {
            EXPECT_EQ(s.dwWaitHint, 5000u);
            checkPoints.push_back(s.dwCheckPoint);
        }
        ::Sleep(100);
    }
    ASSERT_TRUE(WaitState(SERVICE_STOPPED, 1000));
    ASSERT_FALSE(checkPoints.empty());
    // Equal neighbours are allowed: polling every 100 ms can read the same checkpoint more than
    // once.
    EXPECT_TRUE(std::is_sorted(checkPoints.begin(), checkPoints.end()));
    EXPECT_GE(checkPoints.back(), checkPoints.front() + 3);  // it rose while the client closed
    ExpectCycle(LogMessages(), true);
}

TEST_F(ServiceEndToEnd, ClientThatExitedOrNeverStartedLeavesOnlyTheModuleLines) {
    struct Case {
        const char* name;
        bool exitsAtOnce;
    } cases[] = {{"exited on its own", true}, {"never started", false}};
    // SetUp runs once for the whole test, so each round removes the service and clears the log
    // itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveOurs();
        ClearLog();
        if (c.exitsAtOnce) {
            client.Set(L"ExitAfterMs", L"300");
            WriteSettings(false);
        } else {
            WriteSettings(false, folder / L"missing\\1cv8.exe");
        }
        InstallAndStart();
        if (c.exitsAtOnce) {
            ASSERT_TRUE(client.WaitFor(L"exit 0 (on its own)", 20000));
        }
        ::Sleep(1000);
        // The pause before this gives the service time to take note that its client is gone; a
        // stop that found it still running would add the client's three lines.
        StopAndWait();
        std::vector<std::wstring> log = LogMessages();
        if (!c.exitsAtOnce) {
            // The launch's failure, said after the start line (the module's
            // started banner may come between them).
            const auto start = std::find(log.begin(), log.end(), L"Старт 1c...");
            // rfind with position 0 tests for a prefix; the reason that follows in the line is not
            // compared.
            const auto failed = std::find_if(log.begin(), log.end(), [](const std::wstring& l) {
                return l.rfind(L"Не удалось запустить 1с: ", 0) == 0;
            });
            ASSERT_NE(failed, log.end());
            // If the start line is missing, start equals end() and this fails as well.
            EXPECT_LT(start, failed);
            // With the failure line taken out, the log is back to the six lines that ExpectCycle
            // expects without a client.
            log.erase(failed);
        }
        ExpectCycle(log, false);
    }
}

TEST_F(ServiceEndToEnd, WhatALocalUserPlantsInTheLogFolderNeverChangesStartOrStop) {
    // Any user may create entries under the system's temporary folder. The
    // log is then not written, but the service starts, runs its client, and
    // stops it in order all the same.
    enum class Plant { FileForFolder, SymbolicLinkForTodaysFile, HardLinkForTodaysFile };
    const struct {
        const char* name;
        Plant plant;
    } cases[] = {{"a file named as the folder", Plant::FileForFolder},
                 {"a symbolic link as today's file", Plant::SymbolicLinkForTodaysFile},
                 {"a hard link as today's file", Plant::HardLinkForTodaysFile}};
    const std::wstring logFolder = LogWriter::LogFolder();
    SYSTEMTIME today;
    ::GetLocalTime(&today);
    // Built with the log writer's own functions, so the links are planted under the very name the
    // service would open.
    const std::wstring todaysFile = logFolder + LogWriter::FileNameFor(today);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder itself has to go too: one case puts a file under its name, the other two
        // create it anew around the planted link.
        ts::RemoveTree(logFolder);
        ::RemoveDirectoryW(logFolder.c_str());
        ts::TempDir elsewhere(L"victim");
        const std::wstring victim = elsewhere / L"precious.txt";
        ts::WriteBytes(victim, "precious");
        // Without its closing backslash the folder's path can serve as the name of a file.
        const std::wstring folderName = logFolder.substr(0, logFolder.size() - 1);
        switch (c.plant) {
            case Plant::FileForFolder: ts::WriteBytes(folderName, "x"); break;
            case Plant::SymbolicLinkForTodaysFile:
                ASSERT_TRUE(::CreateDirectoryW(logFolder.c_str(), nullptr));
                ASSERT_TRUE(ts::MakeLink(todaysFile, victim, false)) << "cannot plant the link";
                break;
            case Plant::HardLinkForTodaysFile:
                ASSERT_TRUE(::CreateDirectoryW(logFolder.c_str(), nullptr));
                ASSERT_TRUE(ts::MakeHardLink(todaysFile, victim)) << "cannot plant the hard link";
                break;
        }
        WriteSettings(false);
        ASSERT_EQ(RunService(L"/install /silent"), 0u);
        ASSERT_TRUE(StartOurs()) << ::GetLastError();
        // From here to the clean-up the checks do not leave the loop, and the results of the stop
        // are kept in variables. An early return would leave the planted entry and the running
        // service to later tests.
        EXPECT_TRUE(WaitState(SERVICE_RUNNING, 20000));
        EXPECT_TRUE(client.WaitFor(L"ready", 20000)) << "the client was not launched";
        // The process goes on for its last lines after STOPPED: it is waited for.
        const plat::UniqueHandle service(::OpenProcess(SYNCHRONIZE, FALSE, Query().dwProcessId));
        const DWORD stop = StopOurs();
        const bool stopped = WaitState(SERVICE_STOPPED, 30000);
        EXPECT_EQ(::WaitForSingleObject(service.get(), 30000), WAIT_OBJECT_0);
        // Asked before RemoveOurs, after which there is no service left to give its exit code.
        const SERVICE_STATUS_PROCESS status = Query();
        if (c.plant == Plant::FileForFolder) ::DeleteFileW(folderName.c_str());
        if (c.plant == Plant::SymbolicLinkForTodaysFile) ts::RemoveLink(todaysFile);
        RemoveOurs();
        EXPECT_EQ(stop, DWORD(NO_ERROR));
        ASSERT_TRUE(stopped);
        EXPECT_EQ(status.dwWin32ExitCode, DWORD(NO_ERROR));
        EXPECT_TRUE(client.Has(L"flag seen")) << "the client was not asked to close";
        // Unchanged contents show that the service did not write through the planted link.
        EXPECT_EQ(ts::ReadBytes(victim), "precious");
        ::Sleep(200);
        const std::vector<std::wstring> events = client.Events();
        ASSERT_FALSE(events.empty());
        // Accepts either reason in the brackets; what matters is that the client's last event is
        // an exit with code 0.
        EXPECT_EQ(events.back().rfind(L"exit 0 (", 0), 0u) << plat::ToUtf8(events.back());
    }
}

TEST_F(ServiceEndToEnd, LogonSwitchStoresTheLogonFromStandardInput) {
    // Exit code 2 stands for refused arguments, 1 for a missing password and 0 for a stored logon.
    struct Case {
        std::wstring args;
        const char* input;  // null: the input is closed at once
        DWORD exitCode;
    } cases[] = {
        {L"/logon", "x\n", 2},                // no user
        {L"/logon Admin secret", "x\n", 2},   // the password never on the command line
        {L"/logon \"Ad\"\"min\"", "x\n", 2},  // a quote the client could not take
        {L"/logon Admin", nullptr, 1},        // no input at all
        {L"-LOGON Администратор", "пароль 1\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.args));
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE read = nullptr, write = nullptr;
        // Both ends are created inheritable, then the write end is taken out of inheritance. If
        // the child held a copy of it, its input would never end, and the case without input would
        // hang.
        ASSERT_TRUE(::CreatePipe(&read, &write, &inherit, 0));
        ::SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
        Child child = Launch(L"\"" + exe + L"\" " + c.args, read);
        ::CloseHandle(read);
        // Closing our copy of the read end leaves the child as the only reader. Closing the write
        // end afterwards marks the end of the input, with or without data before it.
        if (c.input) {
            DWORD written = 0;
            ::WriteFile(write, c.input, static_cast<DWORD>(strlen(c.input)), &written, nullptr);
        }
        ::CloseHandle(write);
        EXPECT_EQ(WaitExit(child, 20000), c.exitCode);
    }
    // The last case is the only one that stores a logon, so this reads its result. The password
    // comes back without the line end that followed it, and the Cyrillic text survives the trip
    // through the pipe.
    const InfobaseLogon logon = LoadLogon();
    EXPECT_EQ(logon.User, L"Администратор");
    EXPECT_EQ(logon.Password, L"пароль 1");
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, ServiceIdentity().LogonKeyPath().c_str());
}

namespace {

// Runs Service.exe with its standard output into a file: the exit code and
// what it wrote.
struct Answer {
    // The exit code, or the system's error when the process could not be started; text then holds
    // a marker in angle brackets.
    DWORD code;
    std::wstring text;
};

Answer RunForOutput(const std::wstring& exe, const std::wstring& switches, const std::wstring& outPath) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    plat::UniqueFile out(::CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                       CREATE_ALWAYS, 0, nullptr));
    if (!out) return {::GetLastError(), L"<no output file>"};
    ts::ChildStart how;
    how.standardHandles = true;
    how.output = out.get();
    how.error = out.get();
    Child child;
    try {
        child = ts::StartChild(L"\"" + exe + L"\" " + switches, how);
    } catch (const plat::Error& e) {
        return {e.Code(), L"<not started>"};
    }
    out.reset();
    const DWORD code = WaitExit(child, 30000);
    if (code == STILL_ACTIVE) EndProcess(child.pid);
    return {code, ts::Printed(ts::ReadBytes(outPath))};
}

}  // namespace

TEST_F(ServiceEndToEnd, UsageForHelpAndForWhatItDoesNotKnow) {
    struct Case {
        const wchar_t* switches;
        DWORD code;
        const wchar_t* head;  // the output's first line begins so
    };
    const Case cases[] = {
        {L"/?", 0, L"Использование: Service.exe"},
        {L"-HELP", 0, L"Использование: Service.exe"},
        {L"/bogus", 2, L"Неизвестный ключ или аргумент: /bogus"},
        {L"/install extra", 2, L"Неизвестный ключ или аргумент: extra"},
        {L"/install /instance a.b", 2, L"Ключ /instance: имя экземпляра \"a.b\" допускает только"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.switches));
        const Answer answer = RunForOutput(exe, c.switches, folder / L"out.txt");
        EXPECT_EQ(answer.code, c.code) << plat::ToUtf8(answer.text);
        EXPECT_EQ(answer.text.rfind(c.head, 0), 0u) << plat::ToUtf8(answer.text);
        // The heads begin with three different Cyrillic letters, and this one marks the wrong
        // instance name, whose answer is not checked for the usage text.
        if (c.head[0] != L'К') {  // the usage follows what the switches cannot take
            EXPECT_NE(answer.text.find(L"\r\n  /status "), std::wstring::npos);
        }
    }
    // Nothing was installed in place of a wrong instance.
    EXPECT_FALSE(OpenOurs(SERVICE_QUERY_STATUS));
}

TEST_F(ServiceEndToEnd, StatusSaysWhatTheServiceAndItsClientDo) {
    const auto status = [&] { return RunForOutput(exe, L"/status", folder / L"status.txt"); };
    Answer answer = status();
    EXPECT_EQ(answer.code, 1u);
    EXPECT_EQ(answer.text, L"Service1C: не установлена\r\n");

    client.Set(L"BoxAfterMs", L"4000");
    WriteSettings(true);
    InstallAndStart();
    ASSERT_TRUE(client.WaitFor(L"visible main 0", 20000));
    answer = status();
    EXPECT_EQ(answer.code, 0u) << plat::ToUtf8(answer.text);
    const std::wstring running = L"Service1C: работает, 1с: процесс " +
                                 std::to_wstring(client.LastPid()) + L" с ";
    EXPECT_EQ(answer.text.rfind(running, 0), 0u) << plat::ToUtf8(answer.text);
    EXPECT_NE(answer.text.find(L", перезапусков 0\r\n"), std::wstring::npos)
        << plat::ToUtf8(answer.text);

    ASSERT_TRUE(client.WaitFor(L"box shown", 20000));
    const std::wstring shown =
        L"1с показывает окно: класс \"#32770\", заголовок \"1С:Предприятие\", текст \"Нет связи с "
        L"сервером 1С:Предприятия\"";
    // The line ends with its picture's name.
    const auto isShown = [&](const std::wstring& line) {
        return line.rfind(shown + L", снимок ", 0) == 0;
    };
    const auto logged = [&] {
        const std::vector<std::wstring> log = LogMessages();
        return std::find_if(log.begin(), log.end(), isShown) != log.end();
    };
    for (int i = 0; i < 50 && !logged(); ++i) ::Sleep(100);
    EXPECT_TRUE(logged());
    answer = status();
    EXPECT_EQ(answer.code, 3u) << plat::ToUtf8(answer.text);
    EXPECT_NE(answer.text.find(L", окно \"1С:Предприятие\"\r\n"), std::wstring::npos)
        << plat::ToUtf8(answer.text);

    // What it shows now, asked of the running service, which shares its desktop.
    answer = RunForOutput(exe, L"/windows", folder / L"windows.txt");
    EXPECT_EQ(answer.code, 0u) << plat::ToUtf8(answer.text);
    const std::wstring listed =
        L"Service1C: видимых окон у 1с: 1\r\nкласс \"#32770\", заголовок "
        L"\"1С:Предприятие\", текст \"Нет связи с сервером 1С:Предприятия\", снимок ";
    EXPECT_EQ(answer.text.rfind(listed, 0), 0u) << plat::ToUtf8(answer.text);
    EXPECT_EQ(RunForOutput(exe, L"/windows /status", folder / L"windows.txt").code, 2u);

    StopAndWait();
    answer = status();
    EXPECT_EQ(answer.code, 1u);
    EXPECT_EQ(answer.text, L"Service1C: остановлена\r\n");
    const std::vector<std::wstring> log = LogMessages();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), isShown), 1);
    EXPECT_EQ(RunForOutput(exe, L"/windows", folder / L"windows.txt").code, 1u);

    // Running, but the client could not be launched.
    WriteSettings(true, folder / L"no such 1cv8.exe");
    ASSERT_TRUE(StartOurs()) << ::GetLastError();
    ASSERT_TRUE(WaitState(SERVICE_RUNNING, 20000));
    answer = status();
    for (int i = 0; i < 50 && answer.code != 2; ++i, ::Sleep(100)) answer = status();
    EXPECT_EQ(answer.code, 2u) << plat::ToUtf8(answer.text);
    EXPECT_EQ(answer.text, L"Service1C: работает, 1с не запущена\r\n");
    StopAndWait();
}
