// CheckProperties (immediate, before anything on the machine changes): a
// public property that "Service.exe /settings" would refuse later in the
// script, or that could end or split its quoted argument on that command
// line, fails the install here, with the reason in the installer's log.
// The rules are those of "/settings" (SettingValueRefusal), for every key of
// the settings schema; INSTANCE a name as "/instance" takes it;
// DEPENDONSERVICE no start order on the service itself or in a circle
// (FolderCircularDependencyRefusal, as /settings and /install check it). The client's
// arguments travel inside a quoted argument: each double quote in them is
// written \", and what the argument rules read back is checked. An empty
// property is a setting not given. The value itself is never logged: a
// property is all that may be wrong in it, and the installer's log is read
// by more people than the settings.

#include "installer/ActionGuard.h"
#include "shared/ServiceIdentity.h"
#include "shared/ServiceOptions.h"
#include "shared/SettingsFile.h"
#include "shared/StartOrderCheck.h"

namespace {

// The value as the standard argument rules read it back from inside a
// quoted argument: an odd run of backslashes before a double quote is half
// as many backslashes and the quote itself. `ok` false when a quote is left
// unescaped (it would end the argument).
std::wstring ReadBackEscaped(const std::wstring& value, bool& ok) {
    std::wstring text;
    ok = true;
    size_t backslashes = 0;
    for (const wchar_t c : value) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            ok = ok && backslashes % 2 == 1;
            text.append(backslashes / 2, L'\\');
        } else {
            text.append(backslashes, L'\\');
        }
        backslashes = 0;
        text += c;
    }
    text.append(backslashes, L'\\');
    return text;
}

std::wstring PropertyRefusal(const Setting& setting, const std::wstring& value) {
    if (setting.Kind != SettingKind::Arguments) return SettingValueRefusal(setting, value);
    bool escaped = false;
    const std::wstring text = ReadBackEscaped(value, escaped);
    if (!escaped) return L"каждая кавычка пишется как \\\"";
    return SettingValueRefusal(setting, text);
}

UINT CheckAll(MSIHANDLE install) {
    UINT result = ERROR_SUCCESS;
    auto refuse = [&](const wchar_t* property, const std::wstring& why) {
        package::Log(install, L"Параметр " + std::wstring(property) + L" не принят: " + why +
                                  L". Ничего не изменено.");
        result = ERROR_INSTALL_FAILURE;
    };
    for (const Setting* p : settings::kAllSettings) {
        const std::wstring value = package::GetProperty(install, p->Property);
        if (value.empty()) continue;
        if (const std::wstring why = PropertyRefusal(*p, value); !why.empty()) refuse(p->Property, why);
    }
    const std::wstring instance = package::GetProperty(install, L"INSTANCE");
    if (!instance.empty())
        if (const std::wstring why = InstanceNameRefusal(instance); !why.empty())
            refuse(L"INSTANCE", why);
    const wchar_t* depend = settings::DependOnService.Property;
    if (const std::wstring given = package::GetProperty(install, depend);
        !given.empty() && result == ERROR_SUCCESS) {
        // The folder is resolved only later (CostFinalize): here it is known
        // when given on the command line; Service.exe /settings checks the
        // folder's circles again before it writes.
        const std::wstring service = ServiceIdentity(instance).ServiceName();
        std::wstring folder = package::GetProperty(install, L"INSTALLFOLDER");
        if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
        const std::wstring why = folder.empty()
                                     ? CircularDependencyRefusal(service, SplitServiceNames(given),
                                                                 [](const std::wstring&) {
                                                                     return std::vector<std::wstring>{};
                                                                 })
                                     : FolderCircularDependencyRefusal(folder, service,
                                                                       SplitServiceNames(given));
        if (!why.empty()) refuse(depend, why);
    }
    return result;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall CheckProperties(MSIHANDLE install) {
    return package::GuardAction(install, L"CheckProperties", [&] { return CheckAll(install); });
}
