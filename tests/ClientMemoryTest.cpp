// The client's private memory ([Service] RestartAboveMB): the sum over its
// job, with the stand-in client holding memory of its own and in a child.

#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/StandIn.h"
#include "platform/Error.h"
#include "platform/UniqueHandle.h"
#include "service/ClientMemory.h"

using testing_support::StandInFolder;
using testing_support::WorkingSet;

namespace {

constexpr ULONGLONG kMB = 1ULL << 20;

// A stand-in launched into a job of its own, ended with the job.
struct JobClient {
    plat::UniqueHandle job{::CreateJobObjectW(nullptr, nullptr)};
    plat::UniqueHandle process;
    DWORD pid = 0;

    explicit JobClient(const StandInFolder& standIn) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
        std::wstring line = L"\"" + standIn.Exe() + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        plat::Win32Check(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                                          CREATE_SUSPENDED, nullptr, nullptr, &si, &pi),
                         L"CreateProcessW");
        process.reset(pi.hProcess);
        pid = pi.dwProcessId;
        plat::Win32Check(::AssignProcessToJobObject(job.get(), pi.hProcess),
                         L"AssignProcessToJobObject");
        ::ResumeThread(pi.hThread);
        ::CloseHandle(pi.hThread);
    }
    ~JobClient() {
        ::TerminateJobObject(job.get(), 1);
        ::WaitForSingleObject(process.get(), 5000);
    }
};

}  // namespace

TEST(ClientMemory, SumsEveryProcessInTheJob) {
    StandInFolder standIn;
    standIn.Set(L"HoldMB", L"64");
    standIn.Set(L"Child", L"1");
    JobClient client(standIn);
    ASSERT_TRUE(standIn.WaitFor(L"child waiting", 10000));
    ASSERT_TRUE(standIn.WaitFor(L"ready", 10000));
    // Both copies hold their 64 MB (the record says so before they go on).
    std::vector<std::wstring> held;
    for (const std::wstring& e : standIn.Events())
        if (e == L"holding 64 MB") held.push_back(e);
    ASSERT_EQ(held.size(), 2u);

    // The system's reading of the job's processes and of their private bytes.
    EXPECT_TRUE(ClientPrivateBytes(client.job.get(), client.pid).has_value());
    MemoryProbe resident;
    resident.privateBytes = &WorkingSet;
    const auto alone = ClientPrivateBytes(nullptr, client.pid, resident);
    const auto all = ClientPrivateBytes(client.job.get(), client.pid, resident);
    ASSERT_TRUE(alone && all);
    EXPECT_GE(*alone, 64 * kMB);
    EXPECT_LT(*alone, 128 * kMB);
    EXPECT_GE(*all, 128 * kMB);
    EXPECT_LT(*all, 1024 * kMB);
}

TEST(ClientMemory, AProcessGoneMeanwhileCountsNothingAnUnreadableJobRaises) {
    MemoryProbe probe;
    probe.processIds = [](HANDLE) { return std::vector<DWORD>{10, 20, 30}; };
    probe.privateBytes = [](DWORD pid) -> std::optional<ULONGLONG> {
        if (pid == 20) return std::nullopt;
        return pid * kMB;
    };
    EXPECT_EQ(ClientPrivateBytes(reinterpret_cast<HANDLE>(1), 10, probe), 40 * kMB);
    probe.privateBytes = [](DWORD) -> std::optional<ULONGLONG> { return std::nullopt; };
    EXPECT_FALSE(ClientPrivateBytes(reinterpret_cast<HANDLE>(1), 10, probe).has_value());
    // No job: the client's process alone.
    probe.privateBytes = [](DWORD pid) -> std::optional<ULONGLONG> { return pid * kMB; };
    EXPECT_EQ(ClientPrivateBytes(nullptr, 7, probe), 7 * kMB);
    // A handle that is no job is an error, not a figure of 0.
    plat::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_THROW(ClientPrivateBytes(event.get(), ::GetCurrentProcessId()), plat::Error);
}
