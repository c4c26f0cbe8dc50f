#pragma once
// A stand-in for the system wait under the exchange thread's watch: the
// real wait until the test calls Now, then a failure as the system reports
// one, WAIT_FAILED with the last error set, at that call and every later one.

#include <windows.h>

#include <functional>
#include <vector>

#include "platform/Error.h"
#include "platform/UniqueHandle.h"

namespace testing_support {

class FailingWait {
public:
    static constexpr DWORD kCode = ERROR_INVALID_HANDLE;

    FailingWait() {
        if (!fail_) throw plat::Error::FromLastError(L"CreateEventW");
    }

    // In MsgWaitForMultipleObjectsEx's form (ControllerEnvironment::systemWait).
    std::function<DWORD(DWORD, const HANDLE*, DWORD, DWORD, DWORD)> Call() const {
        const HANDLE failNow = fail_.get();
        return
            [failNow](DWORD count, const HANDLE* handles, DWORD ms, DWORD wake, DWORD flags) -> DWORD {
                std::vector<HANDLE> all(handles, handles + count);
                all.push_back(failNow);
                const DWORD result = ::MsgWaitForMultipleObjectsEx(static_cast<DWORD>(all.size()),
                                                                   all.data(), ms, wake, flags);
                if (result == WAIT_OBJECT_0 + count + 1) return WAIT_OBJECT_0 + count;  // input
                if (result != WAIT_OBJECT_0 + count) return result;
                ::SetLastError(kCode);
                return WAIT_FAILED;
            };
    }

    // Fails a wait under way and every one after it.
    void Now() const { ::SetEvent(fail_.get()); }

private:
    plat::UniqueHandle fail_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

}  // namespace testing_support
