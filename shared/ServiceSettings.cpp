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
    const plat::IniFile ini(iniPath);
    // The profile-string functions keep every character only in a UTF-16LE
    // file: they would make a missing file ANSI, and write into an ANSI or
    // UTF-8 file in the ANSI code page, silently losing what lies outside it.
    ini.ConvertToUnicode();
    ini.WriteString(L"Paths", L"BasePath", s.BasePath);
    ini.WriteString(L"Paths", L"BinPath", s.BinPath);
    ini.WriteString(L"SQL", L"SQLServ", s.SQLServ);
    ini.WriteString(L"SQL", L"DBServ", s.DBServ);
    ini.WriteBool(L"Info", L"SQL", s.SQL);
    ini.WriteBool(L"Info", L"wm_close", s.WMClose);
}
