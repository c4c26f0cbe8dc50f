#include "service/HealthRecord.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Registry.h"
#include "platform/UniqueHandle.h"

namespace {

std::wstring ServiceKey(const std::wstring& serviceName) {
    return L"SYSTEM\\CurrentControlSet\\Services\\" + serviceName;
}

constexpr wchar_t kHealth[] = L"Health";

void SetNumber(HKEY key, const wchar_t* name, DWORD value) {
    ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The size is in bytes and takes in the terminating null, as REG_SZ data should: "ab" is written
// as 6 bytes.
void SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// A value of another type or size counts as missing, so the caller never takes foreign data for a
// number.
bool GetNumber(HKEY key, const wchar_t* name, DWORD& value) {
    DWORD type = 0, size = sizeof value;
    return ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof value;
}

bool GetText(HKEY key, const wchar_t* name, std::wstring& value) {
    DWORD type = 0;
    std::wstring text;
    if (!plat::ReadRegistryText(key, name, text, type) || type != REG_SZ) return false;
    value = text.c_str();  // up to the first NUL
    return true;
}

}  // namespace

void PublishClientStatus(const std::wstring& serviceName, const ClientStatus& status) {
    // Only under a registered service's key: a missing one is not made here.
    plat::UniqueRegKey service;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, ServiceKey(serviceName).c_str(), 0, KEY_CREATE_SUB_KEY,
                        service.put()) != ERROR_SUCCESS)
        return;
    plat::UniqueRegKey health;
    // Opens the key if it is there already, so each publishing overwrites the last. A volatile key
    // is not kept on disk, so no record outlives a restart of the system.
    if (::RegCreateKeyExW(service.get(), kHealth, 0, nullptr, REG_OPTION_VOLATILE, KEY_SET_VALUE,
                          nullptr, health.put(), nullptr) != ERROR_SUCCESS)
        return;
    SetNumber(health.get(), L"ServicePid", status.servicePid);
    SetNumber(health.get(), L"ClientPid", status.clientPid);
    SetText(health.get(), L"Since", status.since);
    SetNumber(health.get(), L"Relaunches", status.relaunches);
    SetText(health.get(), L"Window", status.window);
    SetNumber(health.get(), L"NotAnswering", status.notAnswering ? 1 : 0);
}

bool ReadClientStatus(const std::wstring& serviceName, ClientStatus& status) {
    plat::UniqueRegKey health;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (ServiceKey(serviceName) + L"\\" + kHealth).c_str(), 0,
                        KEY_QUERY_VALUE, health.put()) != ERROR_SUCCESS)
        return false;
    // Filled apart from the caller's status, which therefore stays as it was when a value is
    // missing halfway.
    ClientStatus read;
    DWORD notAnswering = 0;
    if (!GetNumber(health.get(), L"ServicePid", read.servicePid) ||
        !GetNumber(health.get(), L"ClientPid", read.clientPid) ||
        !GetNumber(health.get(), L"Relaunches", read.relaunches) ||
        !GetNumber(health.get(), L"NotAnswering", notAnswering) ||
        !GetText(health.get(), L"Since", read.since) || !GetText(health.get(), L"Window", read.window))
        return false;
    read.notAnswering = notAnswering != 0;
    status = read;
    return true;
}

// The result is ignored: with no record there is nothing to remove, and the caller isn't told.
void ClearClientStatus(const std::wstring& serviceName) {
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, (ServiceKey(serviceName) + L"\\" + kHealth).c_str());
}

void PublishWindowsAnswer(const std::wstring& serviceName, const WindowsAnswer& answer) {
    plat::UniqueRegKey health;
    // Beside the status, which the watch writes first: no key, no record.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (ServiceKey(serviceName) + L"\\" + kHealth).c_str(), 0,
                        KEY_SET_VALUE, health.put()) != ERROR_SUCCESS)
        return;
    std::wstring joined;
    for (const std::wstring& line : answer.lines) joined += line + L'\0';
    joined += L'\0';
    ::RegSetValueExW(health.get(), L"Windows", 0, REG_MULTI_SZ,
                     reinterpret_cast<const BYTE*>(joined.c_str()),
                     static_cast<DWORD>(joined.size() * sizeof(wchar_t)));
    // The count last: a reader that sees it changed finds the lines in place.
    SetNumber(health.get(), L"WindowsAnswered", answer.answered);
}

bool ReadWindowsAnswer(const std::wstring& serviceName, WindowsAnswer& answer) {
    plat::UniqueRegKey health(OpenClientStatusKey(serviceName));
    if (!health) return false;
    WindowsAnswer read;
    if (!GetNumber(health.get(), L"WindowsAnswered", read.answered)) {
        answer = read;  // none answered yet
        return true;
    }
    std::vector<BYTE> bytes;
    DWORD type = 0;
    if (plat::ReadRegistryValue(health.get(), L"Windows", type, bytes) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ)
        return false;
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    // Each line ends with a null, the list with one more, however it was stored.
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(L'\0', at), text.size());
        if (end == at) break;
        read.lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    answer = read;
    return true;
}

HKEY OpenClientStatusKey(const std::wstring& serviceName) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (ServiceKey(serviceName) + L"\\" + kHealth).c_str(), 0,
                        KEY_QUERY_VALUE | KEY_NOTIFY, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}
