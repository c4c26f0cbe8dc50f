// Adding and removing an event source registration: another program's
// source of the same name is left as it is.

#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "platform/ServiceApp.h"
#include "platform/ServiceInstall.h"
#include "platform/UniqueHandle.h"
#include "support/TestSupport.h"

namespace {

// The last part must be the same name the tests pass to RegisterEventSource and
// UnregisterEventSource. The key is under HKEY_LOCAL_MACHINE, so writing it normally takes
// administrator rights.
const std::wstring kKey = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\S1CSourceTest";

// Creates the key or opens an existing one, and an empty messageFile leaves the value untouched.
// Callers therefore delete the key between cases. A failed ASSERT here returns from this helper
// only, not from the test that called it.
void Plant(DWORD type, const std::wstring& messageFile) {
    plat::UniqueRegKey key;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                key.put(), nullptr),
              ERROR_SUCCESS);
    if (messageFile.empty()) return;
    // The size is in bytes and counts the terminator: a path of 10 characters is stored as 22.
    ASSERT_EQ(::RegSetValueExW(key.get(), L"EventMessageFile", 0, type,
                               reinterpret_cast<const BYTE*>(messageFile.c_str()),
                               static_cast<DWORD>((messageFile.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// Returns the text as stored, with variables not expanded. A missing key, a missing value, another
// type or a text too long for the buffer all give an empty string.
std::wstring MessageFile() {
    wchar_t value[1024] = {};
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kKey.c_str(), L"EventMessageFile",
                       RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value,
                       &size) != ERROR_SUCCESS)
        return {};
    return value;
}

// Looks only at whether the key exists; a key without a message file counts as registered.
bool Registered() {
    plat::UniqueRegKey key;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

TEST(EventSource, UninstallRemovesOnlyARegistrationOfOurExecutable) {
    std::wstring upper = plat::ExePath();
    for (wchar_t& c : upper) c = static_cast<wchar_t>(::towupper(c));
    // The folder's last character, its separator, is cut off because the case below writes its
    // own: for C:\T\a.exe the variable holds C:\T and the value is %S1C_TEST_FOLDER%\a.exe.
    testing_support::ScopedEnv folder(L"S1C_TEST_FOLDER",
                                      plat::ExeFolder().substr(0, plat::ExeFolder().size() - 1));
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
        {"another product's program of our name", REG_EXPAND_SZ,
         L"C:\\Other Product\\" + plat::ExeFileName(), false},
        {"no message file", REG_SZ, L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plant(c.type, c.messageFile);
        plat::UnregisterEventSource(L"S1CSourceTest");
        // The key is deleted afterwards because the cases that must keep it would otherwise pass
        // their value on to the next one.
        EXPECT_EQ(Registered(), !c.removed);
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey.c_str());
    }
}

TEST(EventSource, InstallTakesOverOnlyASourceThatIsNoOnesElse) {
    testing_support::TempDir other(L"other product");
    const std::wstring otherExe = other / plat::ExeFileName();
    {
        // An empty file is enough, as it only has to exist under our executable's name. The block
        // closes the handle before the cases run.
        plat::UniqueFile file(::CreateFileW(otherExe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file) << "cannot make the other program's file";
    }
    struct Case {
        const char* name;
        std::wstring before;  // empty: no registration
        std::wstring after;
    };
    const std::wstring ours = plat::ExePath();
    // The last two rows both name our file name in a foreign folder. They differ in whether that
    // file exists: a gone one is replaced, a present one is kept.
    const Case cases[] = {
        {"none yet", L"", ours},
        {"ours already", ours, ours},
        {"a copy of ours that is gone", L"C:\\Gone Folder\\" + plat::ExeFileName(), ours},
        {"another product's program of our name", otherExe, otherExe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey.c_str());
        // With an empty "before" nothing is planted, so registration starts from no key at all.
        if (!c.before.empty()) Plant(REG_EXPAND_SZ, c.before);
        plat::RegisterEventSource(L"S1CSourceTest", ours);
        EXPECT_EQ(MessageFile(), c.after);
    }
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey.c_str());
}

}  // namespace
