#include "shared/ServiceIdentity.h"

#include "platform/Text.h"

namespace {

// Compares with plain ranges, so the locale has no say and Cyrillic or accented letters fail.
bool NameCharacter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
           c == L'-' || c == L'_';
}

// Names the file system takes for a device, in any case (a folder "nul"
// would swallow the instance's log), and names of files the package ships.
bool DeviceName(std::wstring_view name) {
    for (const wchar_t* device : {L"con", L"prn", L"aux", L"nul"})
        if (plat::EqualsNoCase(name, device)) return true;
    if (name.size() != 4 || name[3] < L'0' || name[3] > L'9') return false;
    return plat::EqualsNoCase(name.substr(0, 3), L"com") ||
           plat::EqualsNoCase(name.substr(0, 3), L"lpt");
}

ServiceIdentity& Chosen() {
    static ServiceIdentity identity;
    return identity;
}

}  // namespace

std::wstring ServiceIdentity::ServiceName() const {
    // The parentheses matter: they make a std::wstring first, as two wide character pointers
    // cannot be added.
    return IsDefault() ? kServiceBaseName : kServiceBaseName + (L"_" + instance_);
}

std::wstring ServiceIdentity::DisplayName() const { return L"1C Service" + CaptionSuffix(); }

std::wstring ServiceIdentity::SettingsFileName() const {
    return IsDefault() ? L"Service.ini" : L"Service." + instance_ + L".ini";
}

std::wstring ServiceIdentity::LogFolderName() const {
    const std::wstring root = L"!1C Log Files\\";
    return IsDefault() ? root : root + instance_ + L"\\";
}

std::wstring ServiceIdentity::LogonKeyPath() const {
    const std::wstring root = std::wstring(L"SOFTWARE\\") + kServiceBaseName;
    return IsDefault() ? root : root + L"\\" + instance_;
}

std::wstring ServiceIdentity::CommandLineSwitch() const {
    return IsDefault() ? std::wstring() : L" /" + std::wstring(kInstanceSwitch) + L" " + instance_;
}

std::wstring ServiceIdentity::CaptionSuffix() const {
    return IsDefault() ? std::wstring() : L" (" + instance_ + L")";
}

std::wstring InstanceNameRefusal(std::wstring_view name) {
    const std::wstring quoted = L"\"" + std::wstring(name) + L"\"";
    if (name.empty()) return L"имя экземпляра не задано";
    if (name.size() > kMaxInstanceNameLength)
        return L"имя экземпляра " + quoted + L" длиннее " + std::to_wstring(kMaxInstanceNameLength) +
               L" символов";
    for (wchar_t c : name)
        if (!NameCharacter(c))
            return L"имя экземпляра " + quoted +
                   L" допускает только латинские буквы, цифры, \"-\" и \"_\"";
    if (DeviceName(name)) return L"имя экземпляра " + quoted + L" - имя устройства Windows";
    if (plat::EqualsNoCase(name, kSampleName))
        return L"имя экземпляра " + quoted + L" занято образцом настроек Service.sample.ini из пакета";
    return {};
}

std::optional<ServiceIdentity> IdentityOfService(std::wstring_view serviceName) {
    const std::wstring_view base = kServiceBaseName;
    if (plat::EqualsNoCase(serviceName, base)) return ServiceIdentity();
    if (serviceName.size() <= base.size() + 1 || serviceName[base.size()] != L'_' ||
        !plat::EqualsNoCase(serviceName.substr(0, base.size()), base))
        return std::nullopt;
    const std::wstring_view name = serviceName.substr(base.size() + 1);
    if (!InstanceNameRefusal(name).empty()) return std::nullopt;
    return ServiceIdentity(std::wstring(name));
}

InstanceChoice TakeInstanceSwitch(std::vector<std::wstring>& args) {
    InstanceChoice choice;
    for (size_t at = 0; at < args.size();) {
        if (!plat::IsSwitch(args[at], kInstanceSwitch)) {
            ++at;
            continue;
        }
        if (choice.Given) {
            choice.Refusal = L"ключ /instance указан дважды";
            break;
        }
        choice.Given = true;
        if (at + 1 >= args.size()) {
            choice.Refusal = L"после /instance не указано имя экземпляра";
            break;
        }
        const std::wstring name = args[at + 1];
        choice.Refusal = InstanceNameRefusal(name);
        if (!choice.Refusal.empty()) break;
        choice.Identity = ServiceIdentity(name);
        // Both elements go while `at` stays, so the next pass sees what moved into their place: in
        // {a, /instance, X, b}, `at` remains 1 and then names b. A refusal leaves the loop
        // earlier, with the offending switch still in args.
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(at),
                   args.begin() + static_cast<std::ptrdiff_t>(at) + 2);
    }
    // With "/instance A /instance B" the identity is already A when the second switch is refused,
    // so it is put back to the default here.
    if (!choice.Refusal.empty()) choice.Identity = ServiceIdentity();
    return choice;
}

const ServiceIdentity& ThisInstance() { return Chosen(); }

void ChooseInstance(const ServiceIdentity& identity) { Chosen() = identity; }

ServiceIdentity IdentityOfServiceName(const std::wstring& serviceName) {
    return IdentityOfService(serviceName).value_or(ServiceIdentity());
}
