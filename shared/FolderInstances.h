#pragma once
// The instances one program folder serves: the default one and every named
// one registered with the folder's Service.exe, each with its state. For the
// settings window's "Экземпляр службы..." (and whatever else lists them).

#include <windows.h>

#include <string>
#include <vector>

#include "shared/ServiceIdentity.h"

struct FolderInstance {
    ServiceIdentity Identity;
    DWORD State = 0;  // SERVICE_RUNNING and kin; 0: not installed (or cannot be read)
};

// The default instance first, then the named ones as the service manager
// lists them. Asks the service manager: may block, keep it off a window's
// thread. A manager that cannot be reached gives the default alone.
std::vector<FolderInstance> FolderInstances(const std::wstring& serviceExe);
