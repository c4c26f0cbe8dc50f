#pragma once
// Who this copy of the service is. One program folder serves any number of
// services: the default one, "Service1C", and named instances beside it, one
// per infobase ("Service1C_Trade"). Every name that differs between them
// comes from here: the service's name and display name, the settings file,
// the log folder, the logon key, the event source, and the switch that
// carries the instance on a command line. The default instance gets the
// names the programs always had.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The service's name, and the root of every other per-instance name.
inline constexpr wchar_t kServiceBaseName[] = L"Service1C";

// The switch that names an instance: "/instance NAME" (or "-instance", any case).
inline constexpr wchar_t kInstanceSwitch[] = L"instance";
inline constexpr std::size_t kMaxInstanceNameLength = 32;

class ServiceIdentity {
public:
    ServiceIdentity() = default;  // the default instance
    // `instance` must have passed InstanceNameRefusal; empty is the default.
    explicit ServiceIdentity(std::wstring instance) : instance_(std::move(instance)) {}

    const std::wstring& Instance() const noexcept { return instance_; }
    bool IsDefault() const noexcept { return instance_.empty(); }

    // "Service1C" or "Service1C_NAME".
    std::wstring ServiceName() const;
    // "1C Service" or "1C Service (NAME)".
    std::wstring DisplayName() const;
    // "Service.ini" or "Service.NAME.ini", beside the executables.
    std::wstring SettingsFileName() const;
    // Under the temporary folder, with its final backslash: "!1C Log Files\"
    // or "!1C Log Files\NAME\".
    std::wstring LogFolderName() const;
    // Under HKEY_LOCAL_MACHINE: "SOFTWARE\Service1C" or a key of its own below it.
    std::wstring LogonKeyPath() const;
    // The event source of the service's own entries: its service name.
    std::wstring EventSource() const { return ServiceName(); }
    // " /instance NAME" for a command line (the name needs no quotes), or "".
    std::wstring CommandLineSwitch() const;
    // A caption's suffix: " (NAME)", or "".
    std::wstring CaptionSuffix() const;

    friend bool operator==(const ServiceIdentity& a, const ServiceIdentity& b) {
        return a.instance_ == b.instance_;
    }

private:
    std::wstring instance_;
};

// The part of the package's sample settings file's name (Service.sample.ini)
// that would be an instance's: no instance may be called so, or its
// settings would be the sample's and the package's removal would take them.
inline constexpr wchar_t kSampleName[] = L"sample";

// Why `name` cannot name an instance (in Russian, the name quoted), or empty
// when it can: 1 to 32 Latin letters, digits, '-' and '_', a name that is
// safe as a service, file and registry name and needs no quoting in cmd or
// PowerShell; no device name (con, prn, aux, nul, com0-com9, lpt0-lpt9, any
// case: its log folder could not be made) and not kSampleName.
std::wstring InstanceNameRefusal(std::wstring_view name);

// The instance whose service name this is ("Service1C", "Service1C_NAME",
// any case), or nothing for a name that is none of ours.
std::optional<ServiceIdentity> IdentityOfService(std::wstring_view serviceName);

// The same, the default for a name that is none of ours.
ServiceIdentity IdentityOfServiceName(const std::wstring& serviceName);

// "/instance NAME" taken out of a program's arguments: the rest stays in
// order for the other switches. `Refusal` is set (and `Identity` left the
// default) when the switch has no name, a wrong one, or comes twice.
struct InstanceChoice {
    ServiceIdentity Identity;
    bool Given = false;
    std::wstring Refusal;
};
InstanceChoice TakeInstanceSwitch(std::vector<std::wstring>& args);

// The instance this process serves. Each program's entry chooses it once,
// before anything reads a setting, opens the log or starts a thread; until
// then (and in tests that never choose) it is the default instance.
const ServiceIdentity& ThisInstance();
void ChooseInstance(const ServiceIdentity& identity);
