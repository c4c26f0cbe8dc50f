#pragma once
// The shared settings file "Service.ini" beside the executables: the service
// reads it, the settings window reads and writes it.

#include <string>

#include "platform/IniFile.h"

struct ServiceSettings {
    std::wstring BasePath;  // infobase folder (file mode) or folder shared with 1C (server mode)
    std::wstring BinPath;   // full path of 1cv8.exe
    bool SQL = false;       // true: infobase in a server cluster
    std::wstring SQLServ;   // cluster address (server mode)
    std::wstring DBServ;    // infobase name in the cluster (server mode)
    bool WMClose = false;   // true: close the client by WM_CLOSE, false: by the flag file
};

// "<folder of the running executable>\Service.ini", or a named instance's
// "Service.NAME.ini" there (ThisInstance).
std::wstring SettingsFilePath();
// `given`, or SettingsFilePath() when it is empty.
std::wstring SettingsFilePathOr(const std::wstring& given);

// The settings file as we write it: readable by SYSTEM, Administrators and
// the instance's service's account alone (ClientArguments may hold an
// unlock code), whatever its folder hands down. Only Windows enforces it.
std::wstring SettingsFileSddl(const std::wstring& accountSid);
// The file to write, for the service its name belongs to (Service.ini the
// default instance's, Service.NAME.ini the instance's).
plat::IniFile SettingsIni(const std::wstring& iniPath);

// At a change of the service's account: a settings file we wrote (its DACL
// protected) is made readable by the new account; one with the DACL its
// folder gave it is left as it is. False when there is no such file to change.
bool ShareSettingsFile(const std::wstring& iniPath, const std::wstring& accountSid);

// Never fails: a missing file or key gives the default.
ServiceSettings LoadSettings();
ServiceSettings LoadSettings(const std::wstring& iniPath);

// Writes all six keys at once; raises "Unable to write to <path>" when the
// file cannot be replaced, and then nothing has changed.
void SaveSettings(const ServiceSettings& settings);
void SaveSettings(const ServiceSettings& settings, const std::wstring& iniPath);
