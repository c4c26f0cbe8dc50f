#include "shared/LogonStore.h"

#include <windows.h>
#include <dpapi.h>
#include <sddl.h>

#include <vector>

#include "platform/AdminOwned.h"
#include "platform/Error.h"
#include "platform/Grown.h"
#include "platform/Registry.h"
#include "platform/UniqueHandle.h"
#include "shared/ServiceAccount.h"
#include "shared/ServiceIdentity.h"

namespace {

constexpr const wchar_t* kUserValue = kLogonUserValue;
constexpr const wchar_t* kPasswordValue = kLogonPasswordValue;

// Protected (no inherited entries), full control for LocalSystem and the
// Administrators group, inherited by subkeys; read for the service's account
// when it is another, on this key alone (a named instance's key below may
// be another account's); nothing for anyone else.
std::wstring KeySecurity(const std::wstring& readerSid) {
    std::wstring sddl = L"D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)";
    if (!readerSid.empty()) sddl += L"(A;;KR;;;" + readerSid + L")";
    return sddl;
}

// Fixed optional entropy: keeps our blob from being a plain machine-scope
// blob that any other program's decrypt call would open by accident. It is
// no secret; the key's DACL is what keeps other users out.
constexpr char kEntropy[] = "Service1C infobase logon v1";

DATA_BLOB EntropyBlob() {
    DATA_BLOB blob;
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy));
    blob.cbData = sizeof kEntropy - 1;
    return blob;
}

// The two calls of the data protection library, loaded for one use. Under
// Wine crypt32 brings gnutls and a dozen more libraries (about 3 MB resident)
// into the process; the service needs them once per launch of the client.
class CryptLibrary {
public:
    // From the system folder only, and what it needs from there first: the
    // service runs as LocalSystem. (LOAD_LIBRARY_SEARCH_SYSTEM32 would say
    // the same, but Windows 7 without KB2533623 refuses the flag.)
    explicit CryptLibrary(const wchar_t* name)
        : module_(
              ::LoadLibraryExW(SystemFolderPath(name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
        plat::Win32Check(module_.get(), L"LoadLibraryExW");
        protect = Find<decltype(&::CryptProtectData)>("CryptProtectData");
        unprotect = Find<decltype(&::CryptUnprotectData)>("CryptUnprotectData");
    }

    decltype(&::CryptProtectData) protect = nullptr;
    decltype(&::CryptUnprotectData) unprotect = nullptr;

private:
    static std::wstring SystemFolderPath(const wchar_t* name) {
        return plat::GrownText([](wchar_t* buffer, DWORD size) {
                   return plat::Win32Check(::GetSystemDirectoryW(buffer, size), L"GetSystemDirectoryW");
               }) +
               L"\\" + name;
    }

    template <typename Function>
    Function Find(const char* name) const {
        const FARPROC found = plat::Win32Check(::GetProcAddress(module_.get(), name), L"GetProcAddress");
        return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
    }

    plat::UniqueModule module_;
};

// The blob a data protection call allocates, zeroed before it is freed
// when it holds plain text.
struct BlobOwner {
    DATA_BLOB blob{};
    bool secret = false;
    ~BlobOwner() {
        if (secret && blob.pbData) ::SecureZeroMemory(blob.pbData, blob.cbData);
        const plat::UniqueLocal<BYTE> owned(blob.pbData);
    }
};

plat::UniqueLocal<void> KeySecurityDescriptor(const std::wstring& readerSid) {
    plat::UniqueLocal<void> sd;
    plat::Win32Check(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                         KeySecurity(readerSid).c_str(), SDDL_REVISION_1, sd.put(), nullptr),
                     L"ConvertStringSecurityDescriptorToSecurityDescriptorW");
    return sd;
}

bool ReadString(HKEY key, const wchar_t* name, std::wstring& value) {
    DWORD type = 0;
    std::wstring text;
    if (!plat::ReadRegistryText(key, name, text, type) || type != REG_SZ) return false;
    value = std::move(text);
    return true;
}

bool ReadBinary(HKEY key, const wchar_t* name, std::vector<BYTE>& value) {
    DWORD type = 0;
    return plat::ReadRegistryValue(key, name, type, value) == ERROR_SUCCESS && type == REG_BINARY;
}

std::wstring Decrypt(std::vector<BYTE>& cipher, const CryptLibrary& crypt) {
    DATA_BLOB in;
    in.pbData = cipher.data();
    in.cbData = static_cast<DWORD>(cipher.size());
    DATA_BLOB entropy = EntropyBlob();
    BlobOwner out;
    out.secret = true;
    if (!crypt.unprotect(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
        return {};
    return std::wstring(reinterpret_cast<const wchar_t*>(out.blob.pbData),
                        out.blob.cbData / sizeof(wchar_t));
}

// Empty when the password cannot be decrypted, for whatever reason.
std::wstring Decrypt(std::vector<BYTE>& cipher, const wchar_t* cryptLibrary) {
    try {
        const CryptLibrary crypt(cryptLibrary);
        return Decrypt(cipher, crypt);
    } catch (const plat::Error&) {
        return {};
    }
}

std::vector<BYTE> Encrypt(const std::wstring& password, const wchar_t* cryptLibrary) {
    const CryptLibrary crypt(cryptLibrary);
    DATA_BLOB in;
    in.pbData = reinterpret_cast<BYTE*>(const_cast<wchar_t*>(password.data()));
    in.cbData = static_cast<DWORD>(password.size() * sizeof(wchar_t));
    DATA_BLOB entropy = EntropyBlob();
    BlobOwner out;
    // Machine scope: the service (LocalSystem) decrypts what an administrator
    // encrypted under their own account.
    plat::Win32Check(crypt.protect(&in, kServiceBaseName, &entropy, nullptr, nullptr,
                                   CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out.blob),
                     L"CryptProtectData");
    return std::vector<BYTE>(out.blob.pbData, out.blob.pbData + out.blob.cbData);
}

}  // namespace

InfobaseLogon LoadLogon() { return LoadLogon(ThisInstance().LogonKeyPath()); }

InfobaseLogon LoadLogon(const std::wstring& keyPath, const wchar_t* cryptLibrary) {
    InfobaseLogon logon;
    plat::UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                        key.put()) != ERROR_SUCCESS)
        return logon;
    std::wstring user;
    if (ReadString(key.get(), kUserValue, user)) logon.User = std::move(user);
    std::vector<BYTE> cipher;
    if (ReadBinary(key.get(), kPasswordValue, cipher)) logon.Password = Decrypt(cipher, cryptLibrary);
    return logon;
}

void SaveLogon(const InfobaseLogon& logon) {
    SaveLogon(logon, ThisInstance().LogonKeyPath(), kCryptLibrary,
              InstalledAccountSid(ThisInstance().ServiceName()));
}

void SaveLogon(const InfobaseLogon& logon, const std::wstring& keyPath, const wchar_t* cryptLibrary,
               const std::wstring& readerSid) {
    // Encrypted first: a password that cannot be encrypted leaves the store as it was.
    const std::vector<BYTE> cipher = Encrypt(logon.Password, cryptLibrary);
    const plat::UniqueLocal<void> sd = KeySecurityDescriptor(readerSid);
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.lpSecurityDescriptor = sd.get();

    plat::UniqueRegKey key;
    const LSTATUS created = ::RegCreateKeyExW(
        HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
        KEY_SET_VALUE | WRITE_DAC | KEY_WOW64_64KEY, &sa, key.put(), nullptr);
    plat::StatusCheck(created, L"RegCreateKeyExW");

    // A key that existed before (made by hand, or loosened since) gets our
    // DACL back before the secret goes in. (Wine also ignores the security
    // attributes of a new key; this call covers it there too.)
    const LSTATUS secured = ::RegSetKeySecurity(
        key.get(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, sd.get());
    plat::StatusCheck(secured, L"RegSetKeySecurity");

    const DWORD userBytes = static_cast<DWORD>((logon.User.size() + 1) * sizeof(wchar_t));
    const LSTATUS user = ::RegSetValueExW(key.get(), kUserValue, 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(logon.User.c_str()), userBytes);
    plat::StatusCheck(user, L"RegSetValueExW");

    const LSTATUS password = ::RegSetValueExW(key.get(), kPasswordValue, 0, REG_BINARY, cipher.data(),
                                              static_cast<DWORD>(cipher.size()));
    plat::StatusCheck(password, L"RegSetValueExW");
}

bool ShareLogon(const std::wstring& keyPath, const std::wstring& readerSid) {
    plat::UniqueRegKey key;
    const LSTATUS opened = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0,
                                           WRITE_DAC | KEY_WOW64_64KEY, key.put());
    if (opened == ERROR_FILE_NOT_FOUND) return false;
    plat::StatusCheck(opened, L"RegOpenKeyExW");
    const plat::UniqueLocal<void> sd = KeySecurityDescriptor(readerSid);
    plat::StatusCheck(
        ::RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            sd.get()),
        L"RegSetKeySecurity");
    return true;
}

std::wstring LogonKeySecurityText(const std::wstring& keyPath) {
    return plat::RegistryKeyDaclText(keyPath);
}

void WipeSecret(std::wstring& secret) noexcept {
    if (!secret.empty()) ::SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
    secret.clear();
}

void WipeSecret(std::string& secret) noexcept {
    if (!secret.empty()) ::SecureZeroMemory(secret.data(), secret.size());
    secret.clear();
}
