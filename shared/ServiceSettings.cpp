#include "shared/ServiceSettings.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "shared/ServiceIdentity.h"

std::wstring SettingsFilePath() { return plat::ExeFolder() + ThisInstance().SettingsFileName(); }

ServiceSettings LoadSettings() { return LoadSettings(SettingsFilePath()); }

ServiceSettings LoadSettings(const std::wstring& iniPath) {
    const plat::IniFile ini(iniPath);
    ServiceSettings s;
    s.BasePath = ini.ReadString(L"Paths", L"BasePath", L"");
    s.BinPath = ini.ReadString(L"Paths", L"BinPath", L"");
    s.SQL = ini.ReadBool(L"Info", L"SQL", false);
    s.SQLServ = ini.ReadString(L"SQL", L"SQLServ", L"");
    s.DBServ = ini.ReadString(L"SQL", L"DBServ", L"");
    s.WMClose = ini.ReadBool(L"Info", L"wm_close", false);
    return s;
}

void SaveSettings(const ServiceSettings& settings) { SaveSettings(settings, SettingsFilePath()); }

void SaveSettings(const ServiceSettings& s, const std::wstring& iniPath) {
    // One replacement of the whole file: the service, reading it as it
    // starts, finds the old settings or the new ones, never a mix or none.
    plat::IniFile(iniPath).WriteStrings({
        {L"Paths", L"BasePath", s.BasePath},
        {L"Paths", L"BinPath", s.BinPath},
        {L"SQL", L"SQLServ", s.SQLServ},
        {L"SQL", L"DBServ", s.DBServ},
        {L"Info", L"SQL", s.SQL ? L"1" : L"0"},
        {L"Info", L"wm_close", s.WMClose ? L"1" : L"0"},
    });
}
