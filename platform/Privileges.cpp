#include "platform/Privileges.h"

#include "platform/UniqueHandle.h"

namespace plat {

namespace {

struct Restore {
    UniqueHandle token;
    std::vector<TOKEN_PRIVILEGES> previous;
};

}  // namespace

PrivilegeScope EnablePrivileges(const std::vector<std::wstring>& names) {
    auto restore = std::make_shared<Restore>();
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                            restore->token.put()))
        return {};
    // One at a time: AdjustTokenPrivileges with several gives back only
    // those it changed, and a name the token lacks must not stop the others.
    for (const std::wstring& name : names) {
        TOKEN_PRIVILEGES wanted{};
        wanted.PrivilegeCount = 1;
        wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!::LookupPrivilegeValueW(nullptr, name.c_str(), &wanted.Privileges[0].Luid)) continue;
        TOKEN_PRIVILEGES before{};
        DWORD size = sizeof before;
        if (::AdjustTokenPrivileges(restore->token.get(), FALSE, &wanted, sizeof before, &before,
                                    &size) &&
            ::GetLastError() == ERROR_SUCCESS && before.PrivilegeCount == 1)
            restore->previous.push_back(before);
    }
    return PrivilegeScope(restore.get(), [restore](void*) {
        for (TOKEN_PRIVILEGES& before : restore->previous)
            ::AdjustTokenPrivileges(restore->token.get(), FALSE, &before, 0, nullptr, nullptr);
    });
}

}  // namespace plat
