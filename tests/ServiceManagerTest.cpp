// The door to the service manager: its one wait loop against a scripted
// service and clock, its calls against the system's manager.

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "ScopedService.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/ServiceManager.h"

using testing_support::ScopedService;

namespace {

SERVICE_STATUS Status(DWORD state, DWORD checkPoint = 0, DWORD hint = 0) {
    SERVICE_STATUS s{};
    s.dwCurrentState = state;
    s.dwCheckPoint = checkPoint;
    s.dwWaitHint = hint;
    return s;
}

class ScriptedClock final : public plat::WaitClock {
public:
    bool KeepWaiting() override { return keepWaiting; }
    bool Pause(DWORD ms) override {
        pauses.push_back(ms);
        now += ms;
        return true;
    }
    ULONGLONG NowMs() override { return now; }

    bool keepWaiting = true;
    ULONGLONG now = 5000;
    std::vector<DWORD> pauses;
};

// The registration's list as the registry holds it, "a;b;" (Wine's
// QueryServiceConfigW leaves the list out; both keep it there).
std::wstring RegisteredDependencies(const std::wstring& name) {
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + name;
    DWORD size = 0;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"DependOnService", RRF_RT_REG_MULTI_SZ, nullptr,
                       nullptr, &size) != ERROR_SUCCESS)
        return {};
    std::vector<wchar_t> list(size / sizeof(wchar_t) + 2, L'\0');
    ::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"DependOnService", RRF_RT_REG_MULTI_SZ, nullptr,
                   list.data(), &size);
    std::wstring names;
    for (const wchar_t* p = list.data(); *p; p += std::wcslen(p) + 1) names += std::wstring(p) + L";";
    return names;
}

std::wstring ScriptedService(const std::wstring& name, const std::wstring& args) {
    return L"\"" + plat::ExeFolder() + L"ScriptedService.exe\" " + name + L" " + args;
}

}  // namespace

TEST(ServiceManagerWait, EndsByItsRules) {
    using End = plat::WaitEnd;
    const DWORD kByHint = plat::WaitRules::kByWaitHint;
    struct Case {
        const char* name;
        SERVICE_STATUS first;                 // the state queried before the wait
        std::vector<SERVICE_STATUS> answers;  // past the end a query fails
        DWORD target;
        plat::WaitRules rules;
        bool keepWaiting;
        End expected;
        std::vector<DWORD> pauses;
    };
    const SERVICE_STATUS stopping3 = Status(SERVICE_STOP_PENDING, 3, 900);
    // clang-format off
    const Case cases[] = {
        {"at the target already", Status(SERVICE_STOPPED), {}, SERVICE_STOPPED,
         {1000, 250}, true, End::Reached, {}},
        {"a fixed pause, whatever the hint", stopping3,
         {Status(SERVICE_STOP_PENDING, 4, 900), Status(SERVICE_STOPPED)}, SERVICE_STOPPED,
         {10000, 250}, true, End::Reached, {250, 250}},
        {"the wait hint as the pause", stopping3, {Status(SERVICE_STOPPED)}, SERVICE_STOPPED,
         {10000, kByHint}, true, End::Reached, {900}},
        {"a falling check point passed over", stopping3,
         {Status(SERVICE_STOP_PENDING, 1, 900), Status(SERVICE_STOPPED)}, SERVICE_STOPPED,
         {10000, 250}, true, End::Reached, {250, 250}},
        {"a falling check point ends it", stopping3,
         {Status(SERVICE_STOP_PENDING, 1, 900), Status(SERVICE_STOPPED)}, SERVICE_STOPPED,
         {10000, 250, false, true}, true, End::CheckPointFell, {250}},
        {"the limit, the last pause cut to what is left", stopping3,
         {stopping3, stopping3, stopping3, stopping3}, SERVICE_STOPPED,
         {600, 250}, true, End::TimedOut, {250, 250, 100}},
        {"a failed query", stopping3, {}, SERVICE_STOPPED, {10000, 250}, true, End::QueryFailed,
         {250}},
        {"stopped while starting ends it", Status(SERVICE_START_PENDING, 1, 100),
         {Status(SERVICE_STOPPED), Status(SERVICE_RUNNING)}, SERVICE_RUNNING,
         {10000, kByHint, true}, true, End::GaveUp, {100}},
        {"stopped while starting, waited through", Status(SERVICE_START_PENDING, 1, 100),
         {Status(SERVICE_STOPPED, 0, 100), Status(SERVICE_RUNNING)}, SERVICE_RUNNING,
         {10000, kByHint}, true, End::Reached, {100, 100}},
        {"the clock says stop", stopping3, {Status(SERVICE_STOPPED)}, SERVICE_STOPPED,
         {10000, 250}, false, End::Cancelled, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClock clock;
        clock.keepWaiting = c.keepWaiting;
        size_t queries = 0;
        const auto query = [&](SERVICE_STATUS& s) {
            if (queries >= c.answers.size()) return false;
            s = c.answers[queries++];
            return true;
        };
        SERVICE_STATUS status = c.first;
        EXPECT_EQ(plat::WaitForState(query, clock, status, c.target, c.rules), c.expected);
        EXPECT_EQ(clock.pauses, c.pauses);
        if (c.expected == End::Reached) {
            EXPECT_EQ(status.dwCurrentState, c.target);
        }
    }
}

TEST(ServiceManagerSystem, OpeningAMissingService) {
    ScopedService::Remove(L"S1cNoSuchService");
    const plat::ServiceManager scm = plat::ServiceManager::Connect();
    ASSERT_TRUE(scm);
    EXPECT_FALSE(scm.TryOpen(L"S1cNoSuchService", SERVICE_QUERY_STATUS));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_FALSE(scm.OpenIfExists(L"S1cNoSuchService", SERVICE_QUERY_STATUS));
    try {
        scm.Open(L"S1cNoSuchService", SERVICE_QUERY_STATUS);
        ADD_FAILURE() << "no error raised";
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.Call(), L"OpenServiceW");
        EXPECT_EQ(e.Code(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    }
    // Not connected: every open is refused, quietly or raised.
    const plat::ServiceManager none;
    EXPECT_FALSE(none.TryOpen(L"S1cNoSuchService", SERVICE_QUERY_STATUS));
    EXPECT_THROW(none.Services(), plat::Error);
}

TEST(ServiceManagerSystem, ConfigurationListAndControl) {
    const std::wstring name = L"S1cDoor", other = L"S1cDoorFirst";
    const std::wstring command = ScriptedService(name, L"400 300 400");
    ScopedService service(name, command);
    ScopedService first(other, ScriptedService(other, L"0 0 0"));
    ASSERT_TRUE(service.Created() && first.Created());
    const plat::ServiceManager scm = plat::ServiceManager::Connect(SC_MANAGER_ALL_ACCESS);
    const plat::OpenedService opened = scm.Open(name, SERVICE_ALL_ACCESS);

    plat::ServiceConfigInfo config = opened.Config();
    EXPECT_EQ(config.binaryPath, command);
    EXPECT_EQ(config.startType, static_cast<DWORD>(SERVICE_DEMAND_START));
    plat::ServiceConfigChange change;
    change.dependencies = std::vector<std::wstring>{other};
    opened.Change(change);
    EXPECT_EQ(RegisteredDependencies(name), other + L";");
    change.dependencies = std::vector<std::wstring>{};
    change.startType = SERVICE_DISABLED;
    opened.Change(change);
    config = opened.Config();
    EXPECT_EQ(RegisteredDependencies(name), L"");
    EXPECT_EQ(config.startType, static_cast<DWORD>(SERVICE_DISABLED));
    change = {};
    change.startType = SERVICE_DEMAND_START;
    opened.Change(change);

    const std::vector<plat::ServiceEntry> listed = scm.Services();
    const auto entry = std::find_if(listed.begin(), listed.end(),
                                    [&](const plat::ServiceEntry& e) { return e.name == name; });
    ASSERT_NE(entry, listed.end());
    EXPECT_EQ(entry->status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));

    const plat::WaitRules rules{30000, plat::WaitRules::kByWaitHint};
    EXPECT_EQ(plat::StartAndWait(opened, rules), plat::WaitEnd::Reached);
    SERVICE_STATUS_PROCESS process{};
    ASSERT_TRUE(opened.Query(process));
    EXPECT_NE(process.dwProcessId, 0u);
    EXPECT_EQ(plat::StartAndWait(opened, rules), plat::WaitEnd::Refused);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
    EXPECT_EQ(plat::StopAndWait(opened, rules), plat::WaitEnd::Reached);
    EXPECT_EQ(plat::StopAndWait(opened, rules), plat::WaitEnd::Reached) << "stopped already";
}

TEST(ServiceManagerSystem, StartEndsWhenTheServiceGivesUp) {
    const std::wstring name = L"S1cDoorGivesUp";
    ScopedService service(name, ScriptedService(name, L"400 200 0 fail"));
    ASSERT_TRUE(service.Created());
    const plat::OpenedService opened = plat::ServiceManager::Connect().Open(
        name, SERVICE_START | SERVICE_QUERY_STATUS);
    EXPECT_EQ(plat::StartAndWait(opened, {30000, plat::WaitRules::kByWaitHint}), plat::WaitEnd::GaveUp);
}
