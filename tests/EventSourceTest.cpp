// Removing an event source registration: only one whose messages are ours.

#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "platform/ServiceApp.h"
#include "platform/UniqueHandle.h"
#include "support/TestSupport.h"

namespace {

const std::wstring kKey = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\S1CSourceTest";

void Plant(DWORD type, const std::wstring& messageFile) {
    plat::UniqueRegKey key;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                key.put(), nullptr),
              ERROR_SUCCESS);
    if (messageFile.empty()) return;
    ASSERT_EQ(::RegSetValueExW(key.get(), L"EventMessageFile", 0, type,
                               reinterpret_cast<const BYTE*>(messageFile.c_str()),
                               static_cast<DWORD>((messageFile.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

bool Registered() {
    plat::UniqueRegKey key;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

TEST(EventSource, UninstallRemovesOnlyARegistrationOfOurExecutable) {
    std::wstring upper = plat::ExePath();
    for (wchar_t& c : upper) c = static_cast<wchar_t>(::towupper(c));
    testing_support::ScopedEnv folder(L"S1C_TEST_FOLDER", plat::ExeFolder().substr(0, plat::ExeFolder().size() - 1));
    struct Case {
        const char* name;
        DWORD type;
        std::wstring messageFile;
        bool removed;
    };
    const Case cases[] = {
        {"ours", REG_EXPAND_SZ, plat::ExePath(), true},
        {"ours, other case", REG_SZ, upper, true},
        {"ours, through a variable", REG_EXPAND_SZ,
         L"%S1C_TEST_FOLDER%\\" + plat::ExePath().substr(plat::ExeFolder().size()), true},
        {"another product's program of our name", REG_EXPAND_SZ, L"C:\\Other Product\\" + plat::ExeFileName(),
         false},
        {"no message file", REG_SZ, L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plant(c.type, c.messageFile);
        plat::UnregisterEventSource(L"S1CSourceTest");
        EXPECT_EQ(Registered(), !c.removed);
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey.c_str());
    }
}

}  // namespace
