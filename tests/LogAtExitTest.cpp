// Service.exe through the service control manager, with its day's log held
// open by another process across the whole stop: the lines kept meanwhile
// are written by the program's last attempt after the service has stopped,
// not lost with the process.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/StandIn.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "service/LogUnit.h"
#include "shared/ServiceSettings.h"
#include "support/DayLog.h"
#include "support/OurService.h"
#include "support/TestSupport.h"

namespace ts = testing_support;

namespace {

using testing_support::OpenOurs;
using testing_support::Query;
using testing_support::RemoveOurs;
using testing_support::RunAndWait;
using testing_support::WaitState;

std::wstring DayFile() {
    SYSTEMTIME today;
    ::GetLocalTime(&today);
    return LogWriter::LogFolder() + LogWriter::FileNameFor(today);
}

// The messages of the day's lines, without the time stamps.
std::vector<std::wstring> LogMessages() { return ts::LogMessages(ts::ReadUtf16(DayFile())); }

bool HasLineStartingWith(const std::vector<std::wstring>& log, const std::wstring& head) {
    return std::any_of(log.begin(), log.end(),
                       [&](const std::wstring& l) { return l.rfind(head, 0) == 0; });
}

TEST(LogAtExit, LinesKeptWhileTheLogWasHeldAreWrittenAfterTheServiceStopped) {
    RemoveOurs();
    ::DeleteFileW(DayFile().c_str());
    ts::TempDir folder(L"svc dir");
    ts::TempDir base(L"base");
    ts::StandInFolder client;
    const std::wstring exe = folder / L"Service.exe";
    ASSERT_TRUE(
        ::CopyFileW((plat::ExeFolder() + L"..\\service\\Service.exe").c_str(), exe.c_str(), FALSE));
    ServiceSettings settings;
    settings.BinPath = client.Exe();
    settings.BasePath = base.Path().substr(0, base.Path().size() - 1);
    settings.WMClose = true;
    SaveSettings(settings, folder / L"Service.ini");

    ASSERT_EQ(RunAndWait(L"\"" + exe + L"\" /install /silent", 30000), 0u);
    {
        plat::UniqueServiceHandle s = OpenOurs(SERVICE_START);
        ASSERT_TRUE(s && ::StartServiceW(s.get(), 0, nullptr)) << ::GetLastError();
    }
    ASSERT_TRUE(WaitState(SERVICE_RUNNING, 20000));
    ASSERT_TRUE(client.WaitFor(L"visible main 0", 20000));
    plat::UniqueHandle service(::OpenProcess(SYNCHRONIZE, FALSE, Query().dwProcessId));
    ASSERT_TRUE(service);

    // An editor that locks the file, from before the stop until after it.
    plat::UniqueFile holder(
        ::CreateFileW(DayFile().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    {
        SERVICE_STATUS status{};
        plat::UniqueServiceHandle s = OpenOurs(SERVICE_STOP);
        ASSERT_TRUE(s && ::ControlService(s.get(), SERVICE_CONTROL_STOP, &status)) << ::GetLastError();
    }
    ASSERT_TRUE(WaitState(SERVICE_STOPPED, 30000));
    EXPECT_EQ(::WaitForSingleObject(service.get(), 0), DWORD(WAIT_TIMEOUT))
        << "the process ended before its last attempt";
    ::Sleep(300);
    holder.reset();  // well within the last attempt's one wait
    EXPECT_EQ(::WaitForSingleObject(service.get(), 10000), DWORD(WAIT_OBJECT_0));

    const std::vector<std::wstring> log = LogMessages();
    std::wstring all;
    for (const std::wstring& l : log) all += l + L"\n";
    SCOPED_TRACE(plat::ToUtf8(all));
    EXPECT_TRUE(HasLineStartingWith(log, L"Termination *32* "));
    EXPECT_TRUE(HasLineStartingWith(log, L"Ждем закрытия 1с"));
    EXPECT_TRUE(HasLineStartingWith(log, L"Остановка 1c..."));
    EXPECT_TRUE(HasLineStartingWith(log, L"1c остановлено..."));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind(L"----------------------Thread Tarminated------------------", 0), 0u);
    ASSERT_EQ(RunAndWait(L"\"" + exe + L"\" /uninstall /silent", 30000), 0u);
}

}  // namespace
