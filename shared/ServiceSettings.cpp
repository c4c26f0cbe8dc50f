/*
 * Moves the six main settings between the ini file and a ServiceSettings. The overloads without a
 * path go through SettingsFilePath, which asks ThisInstance, so the instance has to be chosen
 * before they are called. Loading reads key by key from one IniFile, while saving hands all six
 * entries over in a single call.
 */
#include "shared/ServiceSettings.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "shared/ServiceIdentity.h"
#include "shared/SettingsFile.h"

// Worked out anew at each call, not cached, so it follows the instance chosen at that moment. No
// separator is added here: ExeFolder has to end in one.
std::wstring SettingsFilePath() { return plat::ExeFolder() + ThisInstance().SettingsFileName(); }

std::wstring SettingsFilePathOr(const std::wstring& given) {
    return given.empty() ? SettingsFilePath() : given;
}

ServiceSettings LoadSettings() { return LoadSettings(SettingsFilePath()); }

ServiceSettings LoadSettings(const std::wstring& iniPath) {
    const plat::IniFile ini(iniPath);
    ServiceSettings s;
    s.BasePath = ReadText(ini, settings::BasePath);
    s.BinPath = ReadText(ini, settings::BinPath);
    s.SQL = ReadFlag(ini, settings::SQL);
    s.SQLServ = ReadText(ini, settings::SQLServ);
    s.DBServ = ReadText(ini, settings::DBServ);
    s.WMClose = ReadFlag(ini, settings::WMClose);
    return s;
}

void SaveSettings(const ServiceSettings& settings) { SaveSettings(settings, SettingsFilePath()); }

void SaveSettings(const ServiceSettings& s, const std::wstring& iniPath) {
    // One replacement of the whole file: the service, reading it as it
    // starts, finds the old settings or the new ones, never a mix or none.
    plat::IniFile(iniPath).WriteStrings({
        EntryOf(settings::BasePath, s.BasePath),
        EntryOf(settings::BinPath, s.BinPath),
        EntryOf(settings::SQLServ, s.SQLServ),
        EntryOf(settings::DBServ, s.DBServ),
        EntryOf(settings::SQL, s.SQL),
        EntryOf(settings::WMClose, s.WMClose),
    });
}
