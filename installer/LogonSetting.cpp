// The infobase logon the package was given (INFOBASEUSER, INFOBASEPASSWORD),
// stored in the same install, once the service is registered and before it
// is started:
//
// - SetLogon (deferred): keeps the store's values aside, then runs
//   "Service.exe /logon USER [/instance NAME]" with the password on its
//   standard input, never on a command line. Its action data is
//   "INSTANCE"install folder"USER"PASSWORD" (a hidden property, the action's
//   target hidden: none of it is in the installer's log); an instance name,
//   a folder, a user and a password hold no double quote.
// - RestoreLogon (rollback, before it): puts the kept values back, or
//   removes what the install stored where there was nothing.
// - DropLogonBackup (commit): lets the kept values go.
// The two others' data is the instance's name.
//
// The kept values lie in the store's own key, under its protection.

#include "installer/ActionGuard.h"
#include "platform/Error.h"
#include "platform/Registry.h"
#include "platform/UniqueHandle.h"
#include "shared/LogonStore.h"
#include "shared/ServiceIdentity.h"

namespace {

constexpr wchar_t kBackupSuffix[] = L".install-backup";
// Set once the values are kept: a rollback before it has nothing to undo.
constexpr wchar_t kKept[] = L"install-kept";
// Set when the install made the key, and with an instance's key its parent
// (the default instance's key) too.
constexpr wchar_t kNewKey[] = L"install-new-key";
constexpr wchar_t kNewParent[] = L"install-new-parent";
constexpr const wchar_t* kValues[] = {kLogonUserValue, kLogonPasswordValue};

std::wstring KeyPath(std::wstring instance) {
    if (!InstanceNameRefusal(instance).empty()) instance.clear();
    return ServiceIdentity(instance).LogonKeyPath();
}

void SetValue(HKEY key, const std::wstring& name, DWORD type, const std::vector<BYTE>& bytes) {
    plat::StatusCheck(
        ::RegSetValueExW(key, name.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
        L"RegSetValueExW");
}

void Mark(HKEY key, const wchar_t* name) { SetValue(key, name, REG_DWORD, {1, 0, 0, 0}); }

bool Has(HKEY key, const wchar_t* name) {
    return ::RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool KeyExists(const std::wstring& path) {
    plat::UniqueRegKey key;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                           key.put()) == ERROR_SUCCESS;
}

std::wstring Parent(const std::wstring& keyPath) { return keyPath.substr(0, keyPath.rfind(L'\\')); }

void KeepAside(const std::wstring& keyPath) {
    const bool parentMade = keyPath != ServiceIdentity().LogonKeyPath() && !KeyExists(Parent(keyPath));
    plat::UniqueRegKey key;
    DWORD disposition = 0;
    plat::StatusCheck(
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.put(),
                          &disposition),
        L"RegCreateKeyExW");
    if (disposition == REG_CREATED_NEW_KEY) Mark(key.get(), kNewKey);
    if (parentMade) Mark(key.get(), kNewParent);
    for (const wchar_t* name : kValues) {
        DWORD type = 0;
        std::vector<BYTE> bytes;
        const std::wstring backup = std::wstring(name) + kBackupSuffix;
        ::RegDeleteValueW(key.get(), backup.c_str());
        if (plat::ReadRegistryValue(key.get(), name, type, bytes) == ERROR_SUCCESS)
            SetValue(key.get(), backup, type, bytes);
        ::SecureZeroMemory(bytes.data(), bytes.size());
    }
    Mark(key.get(), kKept);
}

// No values and no subkeys (RegDeleteKeyExW would take a key with values too).
bool EmptyKey(const std::wstring& path) {
    plat::UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                        key.put()) != ERROR_SUCCESS)
        return false;
    DWORD subkeys = 0, values = 0;
    return ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                              nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
           subkeys == 0 && values == 0;
}

// Waits at most a minute: nothing here may keep the installation waiting for good.
DWORD RunWithInput(std::wstring command, const std::string& input) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    plat::Win32Check(::CreatePipe(&readEnd, &writeEnd, &inherit, 0), L"CreatePipe");
    plat::UniqueHandle childInput(readEnd), ourEnd(writeEnd);
    plat::Win32Check(::SetHandleInformation(ourEnd.get(), HANDLE_FLAG_INHERIT, 0),
                     L"SetHandleInformation");
    plat::UniqueFile nul(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherit, OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput.get();
    startup.hStdOutput = startup.hStdError = nul.get();
    PROCESS_INFORMATION process{};
    plat::Win32Check(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                      nullptr, nullptr, &startup, &process),
                     L"CreateProcessW");
    const plat::UniqueHandle thread(process.hThread), child(process.hProcess);
    childInput.reset();
    DWORD written = 0;
    ::WriteFile(ourEnd.get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    ourEnd.reset();
    if (::WaitForSingleObject(child.get(), 60000) != WAIT_OBJECT_0) {
        ::TerminateProcess(child.get(), ERROR_TIMEOUT);
        return ERROR_TIMEOUT;
    }
    DWORD code = 0;
    plat::Win32Check(::GetExitCodeProcess(child.get(), &code), L"GetExitCodeProcess");
    return code;
}

// The password as /logon reads it from standard input: UTF-8 after its
// byte-order mark, which leaves no doubt about the encoding, one line.
std::string PasswordLine(const std::wstring& password) {
    std::string line = "\xEF\xBB\xBF";
    if (!password.empty()) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, password.data(),
                                               static_cast<int>(password.size()), nullptr, 0, nullptr,
                                               nullptr);
        std::string bytes(static_cast<size_t>(size), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, password.data(), static_cast<int>(password.size()),
                              bytes.data(), size, nullptr, nullptr);
        line += bytes;
        WipeSecret(bytes);
    }
    return line + "\r\n";
}

// Wipes the texts it holds however the action ends.
template <typename Text>
struct Wiped {
    Text text;
    ~Wiped() {
        for (auto& part : text) WipeSecret(part);
    }
};

UINT Set(MSIHANDLE install) {
    Wiped<std::vector<std::wstring>> data{package::ActionDataFields(install, 4)};
    std::vector<std::wstring>& fields = data.text;
    const std::wstring& user = fields[2];
    std::wstring& password = fields[3];
    if (user.empty()) return ERROR_SUCCESS;
    if (!InstanceNameRefusal(fields[0]).empty()) fields[0].clear();
    KeepAside(KeyPath(fields[0]));
    std::wstring folder = fields[1];
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    // CheckProperties has refused a user with a quote or a final backslash.
    const std::wstring command = L"\"" + folder + L"Service.exe\" /logon \"" + user + L"\"" +
                                 ServiceIdentity(fields[0]).CommandLineSwitch();
    Wiped<std::vector<std::string>> line{{PasswordLine(password)}};
    WipeSecret(password);
    const DWORD code = RunWithInput(command, line.text[0]);
    if (code == 0) return ERROR_SUCCESS;
    package::Log(install,
                 L"Вход в информационную базу из INFOBASEUSER и INFOBASEPASSWORD не "
                 L"сохранён: Service.exe /logon завершился с кодом " +
                     std::to_wstring(code) + L".");
    return ERROR_INSTALL_FAILURE;
}

UINT Restore(MSIHANDLE install) {
    const std::wstring keyPath = KeyPath(package::GetProperty(install, L"CustomActionData"));
    plat::UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS ||
        !Has(key.get(), kKept))
        return ERROR_SUCCESS;
    for (const wchar_t* name : kValues) {
        DWORD type = 0;
        std::vector<BYTE> bytes;
        const std::wstring backup = std::wstring(name) + kBackupSuffix;
        if (plat::ReadRegistryValue(key.get(), backup.c_str(), type, bytes) == ERROR_SUCCESS) {
            if (::RegSetValueExW(key.get(), name, 0, type, bytes.data(),
                                 static_cast<DWORD>(bytes.size())) != ERROR_SUCCESS)
                package::Log(install, L"RegSetValueExW " + keyPath + L"\\" + name +
                                          L": прежний вход не возвращён.");
            ::RegDeleteValueW(key.get(), backup.c_str());
        } else {
            ::RegDeleteValueW(key.get(), name);
        }
        ::SecureZeroMemory(bytes.data(), bytes.size());
    }
    const bool made = Has(key.get(), kNewKey), parentMade = Has(key.get(), kNewParent);
    for (const wchar_t* marker : {kKept, kNewKey, kNewParent}) ::RegDeleteValueW(key.get(), marker);
    key.reset();
    // Only an empty key goes (one with values or an instance's key below it stays).
    if (made && EmptyKey(keyPath))
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), KEY_WOW64_64KEY, 0);
    if (parentMade && EmptyKey(Parent(keyPath)))
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, Parent(keyPath).c_str(), KEY_WOW64_64KEY, 0);
    return ERROR_SUCCESS;
}

UINT Drop(MSIHANDLE install) {
    const std::wstring keyPath = KeyPath(package::GetProperty(install, L"CustomActionData"));
    plat::UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                        key.put()) != ERROR_SUCCESS)
        return ERROR_SUCCESS;
    for (const wchar_t* name : kValues)
        ::RegDeleteValueW(key.get(), (std::wstring(name) + kBackupSuffix).c_str());
    for (const wchar_t* marker : {kKept, kNewKey, kNewParent}) ::RegDeleteValueW(key.get(), marker);
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall SetLogon(MSIHANDLE install) {
    return package::GuardAction(install, L"SetLogon", [&] { return Set(install); });
}

extern "C" __declspec(dllexport) UINT __stdcall RestoreLogon(MSIHANDLE install) {
    return package::GuardAction(install, L"RestoreLogon", [&] { return Restore(install); });
}

extern "C" __declspec(dllexport) UINT __stdcall DropLogonBackup(MSIHANDLE install) {
    return package::GuardAction(install, L"DropLogonBackup", [&] { return Drop(install); });
}
