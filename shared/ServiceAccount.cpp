#include "shared/ServiceAccount.h"

#include <sddl.h>
#include <wincrypt.h>

#include <vector>

#include "platform/Error.h"
#include "platform/Grown.h"
#include "platform/ServiceManager.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"

namespace {

constexpr wchar_t kVirtualDomain[] = L"NT SERVICE";
constexpr wchar_t kLocalSystemSid[] = L"S-1-5-18";

// Characters Windows allows in no user or group name.
bool AllowedInName(wchar_t c) {
    return c >= 0x20 && std::wstring_view(L"\"/\\[]:;|=,+*?<>@").find(c) == std::wstring_view::npos;
}

bool IsLocalSystemName(std::wstring_view text) {
    for (const wchar_t* name : {L"LocalSystem", L".\\LocalSystem", L"NT AUTHORITY\\SYSTEM"})
        if (plat::EqualsNoCase(text, name)) return true;
    return false;
}

std::wstring ComputerName() {
    return plat::GrownText([](wchar_t* buffer, DWORD size) {
        DWORD length = size;
        if (::GetComputerNameW(buffer, &length)) return length;
        return ::GetLastError() == ERROR_BUFFER_OVERFLOW ? (length > size ? length : size * 2) : 0;
    });
}

std::wstring SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return {};
    const plat::UniqueLocal<wchar_t> owned(text);
    return text;
}

// The name LookupAccountNameW takes: ".\user" is this computer's user.
std::wstring LookupName(const std::wstring& name) {
    if (name.rfind(L".\\", 0) == 0) return ComputerName() + name.substr(1);
    return name;
}

}  // namespace

std::wstring ParseServiceAccount(std::wstring_view text, const std::wstring& serviceName,
                                 ServiceAccount& account) {
    const std::wstring quoted = L"\"" + std::wstring(text) + L"\"";
    if (IsLocalSystemName(text)) {
        account = ServiceAccount{};
        return {};
    }
    if (plat::EqualsNoCase(text, L"virtual")) {
        account = {AccountKind::Virtual, std::wstring(kVirtualDomain) + L"\\" + serviceName};
        return {};
    }
    const size_t slash = text.find(L'\\');
    if (slash == std::wstring_view::npos)
        return L"Учётная запись " + quoted +
               L" не распознана: укажите LocalSystem, virtual, ДОМЕН\\имя$ (управляемая учётная "
               L"запись) или ДОМЕН\\пользователь (.\\пользователь для локального).";
    const std::wstring_view domain = text.substr(0, slash);
    const std::wstring_view user = text.substr(slash + 1);
    bool allowed = !domain.empty() && !user.empty();
    for (const wchar_t c : domain) allowed = allowed && AllowedInName(c);
    for (const wchar_t c : user) allowed = allowed && AllowedInName(c);
    if (!allowed)
        return L"Учётная запись " + quoted +
               L" не распознана: и домен, и имя должны быть указаны, без символов \"/\\[]:;|=,+*?<>@.";
    // LocalService and NetworkService: not among the kinds offered, and no
    // password of theirs to ask for.
    if (plat::EqualsNoCase(domain, L"NT AUTHORITY"))
        return L"Учётная запись " + quoted +
               L" не поддерживается: укажите LocalSystem, virtual, ДОМЕН\\имя$ или ДОМЕН\\пользователь.";
    if (plat::EqualsNoCase(domain, kVirtualDomain)) {
        // Another service's virtual account is not this service's to use.
        if (!plat::EqualsNoCase(user, serviceName))
            return L"Учётная запись " + quoted +
                   L" - виртуальная учётная запись другой службы: укажите virtual.";
        account = {AccountKind::Virtual, std::wstring(kVirtualDomain) + L"\\" + serviceName};
        return {};
    }
    account = {user.back() == L'$' ? AccountKind::Managed : AccountKind::User, std::wstring(text)};
    return {};
}

ServiceAccount AccountFromObjectName(const std::wstring& objectName) {
    ServiceAccount account;
    if (objectName.empty()) return account;
    const size_t slash = objectName.find(L'\\');
    if (IsLocalSystemName(objectName) || slash == std::wstring::npos) return account;
    if (plat::EqualsNoCase(std::wstring_view(objectName).substr(0, slash), kVirtualDomain))
        return {AccountKind::Virtual, objectName};
    return {objectName.back() == L'$' ? AccountKind::Managed : AccountKind::User, objectName};
}

std::wstring DescribeAccount(const ServiceAccount& account) {
    switch (account.Kind) {
        case AccountKind::LocalSystem: return L"LocalSystem";
        case AccountKind::Virtual: return L"виртуальная учётная запись " + account.Name;
        case AccountKind::Managed: return L"управляемая учётная запись " + account.Name;
        case AccountKind::User: return L"пользователь " + account.Name;
    }
    return account.Name;
}

std::wstring VirtualAccountSid(const std::wstring& serviceName) {
    // S-1-5-80 and the SHA-1 of the service's name in capitals (UTF-16LE),
    // read as five numbers: how the system names a service's SID.
    std::wstring upper = serviceName;
    if (!upper.empty()) ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    HCRYPTPROV provider = 0;
    plat::Win32Check(
        ::CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT),
        L"CryptAcquireContextW");
    BYTE digest[20] = {};
    DWORD size = sizeof digest;
    HCRYPTHASH hash = 0;
    const bool hashed = ::CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash) &&
                        ::CryptHashData(hash, reinterpret_cast<const BYTE*>(upper.data()),
                                        static_cast<DWORD>(upper.size() * sizeof(wchar_t)), 0) &&
                        ::CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0);
    const DWORD error = ::GetLastError();
    if (hash) ::CryptDestroyHash(hash);
    ::CryptReleaseContext(provider, 0);
    if (!hashed) throw plat::Error::FromCode(L"CryptHashData", error);
    std::wstring sid = L"S-1-5-80";
    for (int i = 0; i < 5; ++i) {
        const DWORD part = static_cast<DWORD>(digest[i * 4]) |
                           (static_cast<DWORD>(digest[i * 4 + 1]) << 8) |
                           (static_cast<DWORD>(digest[i * 4 + 2]) << 16) |
                           (static_cast<DWORD>(digest[i * 4 + 3]) << 24);
        sid += L"-" + std::to_wstring(part);
    }
    return sid;
}

std::wstring ResolveAccountSid(const ServiceAccount& account) {
    switch (account.Kind) {
        case AccountKind::LocalSystem: return kLocalSystemSid;
        case AccountKind::Virtual:
            return VirtualAccountSid(account.Name.substr(account.Name.find(L'\\') + 1));
        default: break;
    }
    const std::wstring name = LookupName(account.Name);
    std::vector<BYTE> sid;
    std::wstring domain;
    SID_NAME_USE use = SidTypeUnknown;
    const DWORD code = plat::GrownBytes(sid, [&](BYTE* buffer, DWORD& size) {
        DWORD domainSize = static_cast<DWORD>(domain.size());
        if (::LookupAccountNameW(nullptr, name.c_str(), buffer, &size, domain.data(), &domainSize, &use))
            return static_cast<DWORD>(ERROR_SUCCESS);
        const DWORD error = ::GetLastError();
        if (error == ERROR_INSUFFICIENT_BUFFER && domainSize > domain.size()) domain.resize(domainSize);
        return error;
    });
    // A group or a domain is no account a service can run as.
    if (code != ERROR_SUCCESS || use != SidTypeUser) return {};
    return SidText(sid.data());
}

std::optional<ServiceAccount> InstalledAccount(const std::wstring& serviceName) {
    const plat::OpenedService service = plat::ServiceManager::TryConnect().TryOpen(serviceName,
                                                                                   SERVICE_QUERY_CONFIG);
    if (!service) return std::nullopt;
    try {
        return AccountFromObjectName(service.Config().account);
    } catch (const plat::Error&) {
        return std::nullopt;
    }
}

std::wstring InstalledAccountSid(const std::wstring& serviceName) {
    const std::optional<ServiceAccount> account = InstalledAccount(serviceName);
    if (!account || account->IsLocalSystem()) return {};
    try {
        return ResolveAccountSid(*account);
    } catch (const plat::Error&) {
        return {};
    }
}
