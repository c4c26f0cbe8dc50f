/*
 * Carries values between the installer session and the package's actions, and wraps the service
 * calls they share. Property and folder reads go through one growing-buffer helper, and deferred
 * data is then cut into fields by position. Failures to start a service end up as a line in the
 * installer's log, not as a result the caller must handle.
 */
#include "installer/MsiSession.h"

#include <algorithm>

#include "platform/Grown.h"
#include "shared/LogonStore.h"

namespace package {

namespace {

// The installer's string calls as a length for the shared grow-and-retry:
// "more data" sets the characters it needs.
template <typename Call>
std::wstring ReadString(Call&& call, size_t first) {
    return plat::GrownText(
        [&](wchar_t* buffer, DWORD room) -> DWORD {
            DWORD size = room;
            const UINT rc = call(buffer, &size);
            // The size reported here leaves out the terminating null, hence the extra one: a
            // 100-character value read into 64 characters reports 100 and asks for 101.
            if (rc == ERROR_MORE_DATA) return size + 1;
            return rc == ERROR_SUCCESS ? size : 0;
        },
        first);
}

}  // namespace

std::wstring GetProperty(MSIHANDLE install, const wchar_t* name) {
    return ReadString(
        [&](wchar_t* buffer, DWORD* size) { return ::MsiGetPropertyW(install, name, buffer, size); },
        64);
}

void Log(MSIHANDLE install, const std::wstring& text) {
    PMSIHANDLE record = ::MsiCreateRecord(0);
    ::MsiRecordSetStringW(record, 0, text.c_str());
    ::MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
}

void LogLastError(MSIHANDLE install, const wchar_t* call, const std::wstring& what) {
    // Read before any string is built, since an allocation or another call may overwrite the
    // thread's last error.
    const DWORD error = ::GetLastError();
    Log(install, std::wstring(call) + L" " + what + L": ошибка " + std::to_wstring(error));
}

std::vector<std::wstring> SplitFields(const std::wstring& data, size_t count) {
    std::vector<std::wstring> fields;
    size_t from = 0;
    // Cuts at no more than count - 1 quotes, so a password may hold quotes itself: with count 4,
    // A"C:\X\"u"p"q gives A, C:\X\, u and p"q.
    while (fields.size() + 1 < count) {
        const size_t quote = data.find(L'"', from);
        if (quote == std::wstring::npos) break;
        fields.push_back(data.substr(from, quote - from));
        from = quote + 1;
    }
    fields.push_back(data.substr(std::min(from, data.size())));
    // Pads short data with empty fields, so callers may index up to count - 1 unchecked: A"B with
    // count 4 gives A, B and two empty ones.
    fields.resize(count);
    return fields;
}

std::vector<std::wstring> ActionDataFields(MSIHANDLE install, size_t count) {
    // The data may carry a secret: the whole copy is wiped, the caller wipes its fields.
    std::wstring data = GetProperty(install, L"CustomActionData");
    std::vector<std::wstring> fields = SplitFields(data, count);
    WipeSecret(data);
    return fields;
}

std::wstring TargetFolder(MSIHANDLE install) {
    std::wstring folder = ReadString(
        [&](wchar_t* buffer, DWORD* size) {
            return ::MsiGetTargetPathW(install, L"INSTALLFOLDER", buffer, size);
        },
        MAX_PATH);
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder;
}

std::wstring ServiceNameFrom(MSIHANDLE install, const wchar_t* property) {
    std::wstring name = GetProperty(install, property);
    return name.empty() ? std::wstring(kServiceName) : name;
}

void StartService(MSIHANDLE install, const std::wstring& name) {
    const plat::ServiceManager scm = plat::ServiceManager::TryConnect();
    const plat::OpenedService service = scm.TryOpen(name, SERVICE_START);
    if ((!service || !service.Start()) && ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        LogLastError(install, L"StartServiceW", name);
}

bool StopAndWait(const plat::OpenedService& service) {
    plat::WaitRules rules;
    rules.limitMs = 30000;
    rules.pollMs = 100;
    const plat::WaitEnd end = plat::StopAndWait(service, rules);
    // A failed query counts as stopped, because a service that is gone no longer answers; every
    // other end, such as running out of time, returns false.
    return end == plat::WaitEnd::Reached || end == plat::WaitEnd::QueryFailed;
}

}  // namespace package
