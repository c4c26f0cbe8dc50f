#include "service/HealthRecord.h"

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

void SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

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

void ClearClientStatus(const std::wstring& serviceName) {
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, (ServiceKey(serviceName) + L"\\" + kHealth).c_str());
}
