#pragma once
// The shared settings file "Service.ini" beside the executables: the service
// reads it, the settings window reads and writes it.

#include <string>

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

// Never fails: a missing file or key gives the default.
ServiceSettings LoadSettings();
ServiceSettings LoadSettings(const std::wstring& iniPath);

// Writes all six keys at once; raises "Unable to write to <path>" when the
// file cannot be replaced, and then nothing has changed.
void SaveSettings(const ServiceSettings& settings);
void SaveSettings(const ServiceSettings& settings, const std::wstring& iniPath);
