#include "shared/ServiceSettings.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "shared/SettingsFile.h"

std::wstring SettingsFilePath() { return plat::ExeFolder() + L"Service.ini"; }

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
    const plat::IniFile ini(iniPath);
    // The profile-string functions keep every character only in a UTF-16LE
    // file: they would make a missing file ANSI, and write into an ANSI or
    // UTF-8 file in the ANSI code page, silently losing what lies outside it.
    ini.ConvertToUnicode();
    WriteValue(ini, settings::BasePath, s.BasePath);
    WriteValue(ini, settings::BinPath, s.BinPath);
    WriteValue(ini, settings::SQLServ, s.SQLServ);
    WriteValue(ini, settings::DBServ, s.DBServ);
    WriteFlag(ini, settings::SQL, s.SQL);
    WriteFlag(ini, settings::WMClose, s.WMClose);
}
