#include "service/WindowsSwitch.h"

#include <memory>

#include "platform/Error.h"
#include "platform/ServiceManager.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"

namespace {

DWORD AskService(const std::wstring& name) {
    const plat::OpenedService service = plat::ServiceManager::TryConnect().TryOpen(
        name, SERVICE_USER_DEFINED_CONTROL | SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    if (!service || !service.Control(kWindowsControl, status)) return ::GetLastError();
    return NO_ERROR;
}

// The record's key watched for a change of its values.
class RecordWatch {
public:
    explicit RecordWatch(const std::wstring& name)
        : key_(OpenClientStatusKey(name)), changed_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        Arm();
    }
    bool Wait(DWORD ms) {
        // No key to watch (no record yet): looked at again a little later.
        if (!armed_) {
            ::Sleep(ms < kLookAgainMs ? ms : kLookAgainMs);
            return true;
        }
        const bool fired = ::WaitForSingleObject(changed_.get(), ms) == WAIT_OBJECT_0;
        Arm();
        return fired;
    }

private:
    static constexpr DWORD kLookAgainMs = 200;
    void Arm() {
        armed_ = key_ && changed_ &&
                 ::RegNotifyChangeKeyValue(key_.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed_.get(),
                                           TRUE) == ERROR_SUCCESS;
    }
    plat::UniqueRegKey key_;
    plat::UniqueHandle changed_;
    bool armed_ = false;
};

std::function<bool(DWORD)> WatchRecord(const std::wstring& name) {
    auto watch = std::make_shared<RecordWatch>(name);
    return [watch](DWORD ms) { return watch->Wait(ms); };
}

}  // namespace

bool HasWindowsSwitch(const std::vector<std::wstring>& args) {
    for (const std::wstring& arg : args)
        if (plat::IsSwitch(arg, L"windows")) return true;
    return false;
}

WindowsSources SystemWindowsSources() { return {AskService, ReadWindowsAnswer, WatchRecord}; }

int DescribeWindows(const std::wstring& serviceName, const WindowsSources& sources, std::wstring& text) {
    // Watched before anything is asked: the answer cannot come unseen.
    const std::function<bool(DWORD)> changed = sources.watch(serviceName);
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
    const ULONGLONG until = ::GetTickCount64() + sources.answerWithinMs;
    WindowsAnswer answer;
    while (!sources.read(serviceName, answer) || answer.answered == before.answered) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= until) {
            text = serviceName + L": служба не ответила за " +
                   std::to_wstring(sources.answerWithinMs / 1000) + L" с";
            return 1;
        }
        changed(static_cast<DWORD>(until - now));
    }
    text = serviceName + L": видимых окон у 1с: " + std::to_wstring(answer.lines.size());
    for (const std::wstring& line : answer.lines) text += L"\r\n" + line;
    return 0;
}
