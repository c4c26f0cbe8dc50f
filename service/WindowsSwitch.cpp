#include "service/WindowsSwitch.h"

#include "platform/Error.h"
#include "platform/ServiceManager.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"

namespace {

// Each window may take the service up to a couple of seconds to print.
constexpr DWORD kAnswerWithinMs = 30000;

DWORD AskService(const std::wstring& name) {
    const plat::OpenedService service = plat::ServiceManager::TryConnect().TryOpen(
        name, SERVICE_USER_DEFINED_CONTROL | SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    if (!service || !service.Control(kWindowsControl, status)) return ::GetLastError();
    return NO_ERROR;
}

bool WaitForChange(const std::wstring& name, DWORD ms) {
    plat::UniqueRegKey key(OpenClientStatusKey(name));
    plat::UniqueHandle changed(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!key || !changed ||
        ::RegNotifyChangeKeyValue(key.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed.get(), TRUE) !=
            ERROR_SUCCESS)
        return false;
    return ::WaitForSingleObject(changed.get(), ms) == WAIT_OBJECT_0;
}

}  // namespace

bool HasWindowsSwitch(const std::vector<std::wstring>& args) {
    for (const std::wstring& arg : args)
        if (plat::IsSwitch(arg, L"windows")) return true;
    return false;
}

WindowsSources SystemWindowsSources() { return {AskService, ReadWindowsAnswer, WaitForChange}; }

int DescribeWindows(const std::wstring& serviceName, const WindowsSources& sources, std::wstring& text) {
    WindowsAnswer before;
    if (!sources.read(serviceName, before)) {
        text = serviceName + L": служба не работает или 1с не запущена";
        return 1;
    }
    if (const DWORD code = sources.ask(serviceName)) {
        text = serviceName + L": служба не приняла запрос: " + plat::SystemErrorText(code) + L" (код " +
               std::to_wstring(code) + L")";
        return 1;
    }
    const ULONGLONG until = ::GetTickCount64() + kAnswerWithinMs;
    WindowsAnswer answer;
    for (;;) {
        if (sources.read(serviceName, answer) && answer.answered != before.answered) break;
        const ULONGLONG now = ::GetTickCount64();
        if (now >= until || !sources.waitForChange(serviceName, static_cast<DWORD>(until - now))) {
            // One last look: the answer may have come just before the wait began.
            if (sources.read(serviceName, answer) && answer.answered != before.answered) break;
            text = serviceName + L": служба не ответила за " + std::to_wstring(kAnswerWithinMs / 1000) +
                   L" с";
            return 1;
        }
    }
    text = serviceName + L": видимых окон у 1с: " + std::to_wstring(answer.lines.size());
    for (const std::wstring& line : answer.lines) text += L"\r\n" + line;
    return 0;
}
