// The protected store of the infobase logon.

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/UniqueHandle.h"
#include "shared/LogonStore.h"

namespace {

// A key of its own per test, removed afterwards.
struct LogonStoreTest : ::testing::Test {
    std::wstring key = L"SOFTWARE\\Service1C-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                       std::to_wstring(::GetTickCount64());
    ~LogonStoreTest() override { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str()); }

    std::vector<BYTE> Raw(const wchar_t* value) const {
        DWORD bytes = 0;
        if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, RRF_RT_ANY, nullptr, nullptr,
                           &bytes) != ERROR_SUCCESS)
            return {};
        std::vector<BYTE> data(bytes);
        ::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, RRF_RT_ANY, nullptr, data.data(), &bytes);
        data.resize(bytes);
        return data;
    }

    std::wstring Sddl() const {
        plat::UniqueRegKey k;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, READ_CONTROL, k.put()) != ERROR_SUCCESS)
            return L"(cannot open)";
        DWORD bytes = 0;
        ::RegGetKeySecurity(k.get(), DACL_SECURITY_INFORMATION, nullptr, &bytes);
        std::vector<BYTE> sd(bytes);
        if (::RegGetKeySecurity(k.get(), DACL_SECURITY_INFORMATION, sd.data(), &bytes) != ERROR_SUCCESS)
            return L"(cannot read)";
        plat::UniqueLocal<wchar_t> text;
        if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
                sd.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, text.put(), nullptr))
            return L"(cannot convert)";
        return text.get();
    }
};

TEST_F(LogonStoreTest, MissingStoreGivesTheDefaults) {
    const InfobaseLogon logon = LoadLogon(key);
    EXPECT_EQ(logon.User, L"ServiceAdmin");
    EXPECT_EQ(logon.Password, L"");
}

TEST_F(LogonStoreTest, SavedLogonComesBack) {
    const InfobaseLogon cases[] = {
        {L"Администратор", L"пароль с пробелами и 'знаками' ;=%"},
        {L"ServiceAdmin", L""},
        {L"", L"x"},
    };
    for (const InfobaseLogon& saved : cases) {
        SaveLogon(saved, key);
        const InfobaseLogon loaded = LoadLogon(key);
        EXPECT_EQ(loaded.User, saved.User);
        EXPECT_EQ(loaded.Password, saved.Password);
    }
}

TEST_F(LogonStoreTest, PasswordIsNotStoredInTheClear) {
    const std::wstring password = L"Secret-Пароль-123";
    SaveLogon({L"ServiceAdmin", password}, key);
    const std::vector<BYTE> blob = Raw(L"Password");
    ASSERT_FALSE(blob.empty());
    const std::string wide(reinterpret_cast<const char*>(password.data()), password.size() * 2);
    const std::string bytes(blob.begin(), blob.end());
    EXPECT_EQ(bytes.find(wide), std::string::npos);
    EXPECT_EQ(bytes.find("Secret"), std::string::npos);
    // Only the two values, nothing else that could hold a copy.
    EXPECT_TRUE(Raw(L"Password2").empty());
}

TEST_F(LogonStoreTest, UnreadablePasswordGivesEmptyKeepsUser) {
    SaveLogon({L"Оператор", L"secret"}, key);
    plat::UniqueRegKey k;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, k.put()),
              ERROR_SUCCESS);
    const BYTE garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(::RegSetValueExW(k.get(), L"Password", 0, REG_BINARY, garbage, sizeof garbage),
              ERROR_SUCCESS);
    const InfobaseLogon logon = LoadLogon(key);
    EXPECT_EQ(logon.User, L"Оператор");
    EXPECT_EQ(logon.Password, L"");
}

// The protection library is loaded only for the one call and let go again.
// One that cannot be loaded, or lacks the calls, fails as a failing
// decrypt or encrypt does: an empty password on load; on save an error that
// names the failed call, with the store left exactly as it was.
TEST_F(LogonStoreTest, UnusableCryptLibraryFailsLikeAFailingDecrypt) {
    const struct {
        const wchar_t* library;
        const wchar_t* failedCall;
    } cases[] = {
        {L"no-such-crypt-library.dll", L"LoadLibraryExW"},
        {L"version.dll", L"GetProcAddress"},  // a system library without the calls
    };
    SaveLogon({L"Оператор", L"secret"}, key);
    const std::vector<BYTE> user = Raw(L"User"), password = Raw(L"Password");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        const InfobaseLogon loaded = LoadLogon(key, c.library);
        EXPECT_EQ(loaded.User, L"Оператор");
        EXPECT_EQ(loaded.Password, L"");
        try {
            SaveLogon({L"Другой", L"other"}, key, c.library);
            ADD_FAILURE() << "saved without the library";
        } catch (const plat::Error& e) {
            EXPECT_EQ(e.Call(), c.failedCall);
            EXPECT_NE(e.Code(), 0u);
            EXPECT_NE(e.Message().find(L"System Error.  Code: "), std::wstring::npos) << e.Message();
        }
        EXPECT_EQ(Raw(L"User"), user);
        EXPECT_EQ(Raw(L"Password"), password);
    }
    EXPECT_EQ(LoadLogon(key).Password, L"secret");
}

TEST_F(LogonStoreTest, CryptLibraryIsLetGoAfterUse) {
    ASSERT_EQ(::GetModuleHandleW(L"crypt32.dll"), nullptr)
        << "crypt32.dll is in the process before the test: it cannot show the library let go";
    SaveLogon({L"ServiceAdmin", L"p"}, key);
    EXPECT_EQ(::GetModuleHandleW(L"crypt32.dll"), nullptr);
    EXPECT_EQ(LoadLogon(key).Password, L"p");
    EXPECT_EQ(::GetModuleHandleW(L"crypt32.dll"), nullptr);
}

// Wine keeps key security descriptors and reports them back, so the DACL
// itself is checked; whether an ordinary user is then refused is Windows'
// business and cannot be shown under Wine (everything runs as one user).
TEST_F(LogonStoreTest, KeyIsForSystemAndAdministratorsOnly) {
    // A key made beforehand and loosened since gets our DACL back on save.
    // (Wine ignores the security attributes of RegCreateKeyExW, so the
    // store sets its DACL on the opened key, which both systems honour.)
    {
        plat::UniqueRegKey k;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, k.put(), nullptr),
                  ERROR_SUCCESS);
        plat::UniqueLocal<void> loose;
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(A;OICI;KA;;;WD)", SDDL_REVISION_1, loose.put(), nullptr));
        EXPECT_EQ(::RegSetKeySecurity(k.get(), DACL_SECURITY_INFORMATION, loose.get()), ERROR_SUCCESS);
    }
    EXPECT_NE(Sddl().find(L"WD"), std::wstring::npos) << Sddl();
    SaveLogon({L"ServiceAdmin", L"p"}, key);
    EXPECT_EQ(Sddl(), L"D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)");
}

TEST(WipeSecret, OverwritesAndEmpties) {
    std::wstring secret = L"a fairly long secret that lives on the heap";
    const wchar_t* data = secret.data();
    const size_t size = secret.size();
    WipeSecret(secret);
    EXPECT_TRUE(secret.empty());
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(data[i], L'\0');
}

}  // namespace
