// WriteHiddenSettings (deferred, after WriteSettings): the settings whose
// properties may hold a secret (the schema's kHiddenSettings: the client's
// arguments with the /UC unlock code) are written into the settings file from
// here, never through a command line that other users of the machine can
// read. Its action data is "INSTANCE"install folder"value" (a hidden
// property, as the action's target is hidden: neither is in the installer's
// log). An empty value is a setting not given. The settings backup around the
// script covers this write too.

#include <iterator>

#include "installer/ActionGuard.h"
#include "installer/PropertyValue.h"
#include "platform/IniFile.h"
#include "shared/ServiceIdentity.h"
#include "shared/SettingsFile.h"

namespace {

static_assert(std::size(settings::kHiddenSettings) == 1,
              "the action data carries one hidden value: give a second one its own field");

UINT Write(MSIHANDLE install) {
    std::vector<std::wstring> fields = package::ActionDataFields(install, 3);
    const Setting& setting = *settings::kHiddenSettings[0];
    if (fields[2].empty()) return ERROR_SUCCESS;
    // CheckProperties has refused a wrong name and value before the script.
    if (!InstanceNameRefusal(fields[0]).empty()) fields[0].clear();
    bool escaped = false;
    const std::wstring value = package::ArgumentsFromProperty(fields[2], escaped);
    if (!escaped || !SettingValueRefusal(setting, value).empty()) {
        package::Log(install, L"Параметр " + std::wstring(setting.Property) + L" не записан.");
        return ERROR_INSTALL_FAILURE;
    }
    std::wstring folder = fields[1];
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    plat::IniFile(folder + ServiceIdentity(fields[0]).SettingsFileName())
        .WriteStrings({EntryOf(setting, value)});
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall WriteHiddenSettings(MSIHANDLE install) {
    return package::GuardAction(install, L"WriteHiddenSettings", [&] { return Write(install); });
}
