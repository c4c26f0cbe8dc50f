#include "service/WindowSurvey.h"

#include <algorithm>

#include "platform/Error.h"
#include "platform/WindowPicture.h"
#include "service/ClientWindows.h"
#include "service/LogUnit.h"

namespace {

struct Search {
    const std::vector<DWORD>* pids;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectVisible(HWND window, LPARAM param) noexcept {
    return plat::GuardCallback<BOOL>(FALSE, [&] {
        auto* search = reinterpret_cast<Search*>(param);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        if (::IsWindowVisible(window) &&
            std::find(search->pids->begin(), search->pids->end(), pid) != search->pids->end())
            search->found.push_back(window);
        return TRUE;
    });
}

}  // namespace

std::vector<DWORD> ClientProcesses(HANDLE job, DWORD clientPid) {
    std::vector<DWORD> pids{clientPid};
    if (!job) return pids;
    // Room for a client's helpers; grown when the job holds more.
    for (DWORD room = 16; room <= 4096; room *= 4) {
        std::vector<BYTE> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + room * sizeof(ULONG_PTR));
        auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
        const BOOL read = ::QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                                      static_cast<DWORD>(buffer.size()), nullptr);
        if (!read && ::GetLastError() != ERROR_MORE_DATA) return pids;
        if (read && list->NumberOfProcessIdsInList == list->NumberOfAssignedProcesses) {
            for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
                const DWORD pid = static_cast<DWORD>(list->ProcessIdList[i]);
                if (std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
            }
            return pids;
        }
    }
    return pids;
}

std::vector<HWND> VisibleWindowsOf(const std::vector<DWORD>& pids) {
    Search search{&pids, {}};
    ::EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring PictureNote(HWND window) {
    const plat::WindowPng picture = plat::PictureOf(window);
    std::wstring why = picture.why;
    if (!picture.bytes.empty()) {
        const std::wstring name = SavePictureBesideLog(picture.bytes, why);
        if (!name.empty()) return L", снимок " + LogWriter::LogFolder() + name;
    }
    return L", снимок не сохранён: " + OneLine(why);
}

std::vector<std::wstring> SurveyWindows(const std::vector<HWND>& windows) {
    std::vector<std::wstring> lines;
    for (HWND window : windows)
        lines.push_back(L"класс \"" + OneLine(ClassOf(window)) + L"\", заголовок \"" +
                        OneLine(CaptionOf(window)) + L"\", текст \"" + StaticTextOf(window) + L"\"" +
                        PictureNote(window));
    return lines;
}
