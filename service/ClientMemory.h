#pragma once
// How much private memory the client holds ([Service] RestartAboveMB): the
// private bytes of every process in its job (the client and what it
// started), or of the client's process alone when it runs without one.

#include <windows.h>

#include <functional>
#include <optional>
#include <vector>

struct MemoryProbe {
    // The ids of the job's processes; empty: QueryInformationJobObject.
    // Raises plat::Error when the job cannot be read.
    std::function<std::vector<DWORD>(HANDLE job)> processIds;
    // One process's private bytes, nothing when it cannot be read (it has
    // ended meanwhile); empty: GetProcessMemoryInfo.
    std::function<std::optional<ULONGLONG>(DWORD pid)> privateBytes;
};

// Nothing when not one process could be read.
std::optional<ULONGLONG> ClientPrivateBytes(HANDLE job, DWORD clientPid, const MemoryProbe& probe = {});
