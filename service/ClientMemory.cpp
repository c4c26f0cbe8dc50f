#include "service/ClientMemory.h"

#include <psapi.h>

#include "platform/Error.h"
#include "platform/UniqueHandle.h"

namespace {

std::vector<DWORD> JobProcessIds(HANDLE job) {
    // The list grows while it is read: ask again with room for what it said.
    DWORD room = 16;
    for (;;) {
        std::vector<BYTE> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + room * sizeof(ULONG_PTR));
        auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
        const BOOL ok = ::QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                                    static_cast<DWORD>(buffer.size()), nullptr);
        if (ok && list->NumberOfProcessIdsInList == list->NumberOfAssignedProcesses) {
            std::vector<DWORD> ids;
            for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i)
                ids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
            return ids;
        }
        if (!ok && ::GetLastError() != ERROR_MORE_DATA)
            throw plat::Error::FromLastError(L"QueryInformationJobObject");
        room = (ok ? list->NumberOfAssignedProcesses : room) * 2 + 16;
    }
}

std::optional<ULONGLONG> ProcessPrivateBytes(DWORD pid) {
    plat::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    if (!::GetProcessMemoryInfo(process.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                sizeof(counters)))
        return std::nullopt;
    return counters.PrivateUsage;
}

}  // namespace

std::optional<ULONGLONG> ClientPrivateBytes(HANDLE job, DWORD clientPid, const MemoryProbe& probe) {
    const auto ids = probe.processIds ? probe.processIds : &JobProcessIds;
    const auto bytes = probe.privateBytes ? probe.privateBytes : &ProcessPrivateBytes;
    std::optional<ULONGLONG> sum;
    for (const DWORD pid : job ? ids(job) : std::vector<DWORD>{clientPid}) {
        if (const std::optional<ULONGLONG> one = bytes(pid)) sum = sum.value_or(0) + *one;
    }
    return sum;
}
