/*
 * Gives the exchange thread its reasons to restart or pause the client. Requests are held in
 * manual-reset events until that thread takes them, so one made early is kept. The watch joins two
 * sources: a timer armed from the schedule and an event raised when the memory look finds too
 * much. TakeDue turns either into one MaintenanceRestart and arms the timer again; PassOver drops
 * what piled up instead.
 */
#include "service/Maintenance.h"

#include "platform/Error.h"
#include "service/ClientHealth.h"
#include "service/LogUnit.h"
#include "shared/ServiceIdentity.h"
#include "shared/TimesOfDay.h"

namespace {

plat::UniqueHandle ManualEvent() {
    plat::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    plat::Win32Check(static_cast<bool>(event), L"CreateEventW");
    return event;
}

std::wstring InSettings(const wchar_t* key) {
    return std::wstring(L" (") + key + L" в разделе [Service] файла " +
           ThisInstance().SettingsFileName() + L")";
}

// Rounds down, so 03:00:59 still counts as minute 03:00 and a timer firing on the minute finds its
// time due.
UtcMinute MinuteOf(ULONGLONG ticks) { return static_cast<UtcMinute>(ticks / kTicksPerMinute); }

}  // namespace

MaintenanceRequests::MaintenanceRequests()
    : restart_(ManualEvent()), pause_(ManualEvent()), continue_(ManualEvent()), paused_(ManualEvent()) {}

// The wait does not consume a manual-reset event, hence the reset by hand. Several requests made
// before one Take count as one.
bool MaintenanceRequests::Take(HANDLE event) {
    if (::WaitForSingleObject(event, 0) != WAIT_OBJECT_0) return false;
    ::ResetEvent(event);
    return true;
}

MaintenanceWatch::MaintenanceWatch(const std::wstring& restartAt, DWORD restartAboveMB,
                                   RestartClock clock, MemoryProbe probe)
    : clock_(SystemRestartClock(std::move(clock))),
      probe_(std::move(probe)),
      limitBytes_(ULONGLONG{restartAboveMB} << 20),
      memoryAbove_(ManualEvent()) {
    // No value means unreadable text, an empty list means no times. Both leave the timer null,
    // while the memory limit set above still works.
    const std::optional<std::vector<int>> times = ParseTimesOfDay(restartAt);
    if (!times) {
        WriteLog(L"Перезапуск по расписанию не включён: в RestartAt не время ЧЧ:ММ через запятую: " +
                 restartAt + InSettings(L"RestartAt"));
        return;
    }
    if (times->empty()) return;
    schedule_.emplace(*times, clock_.offsetMinutes, MinuteOf(clock_.now()));
    // Auto-reset and armed without a period: it fires once, so each wake must arm it again.
    timer_.reset(::CreateWaitableTimerW(nullptr, FALSE, nullptr));
    plat::Win32Check(static_cast<bool>(timer_), L"CreateWaitableTimerW");
    Arm();
}

void MaintenanceWatch::Arm() {
    if (!schedule_) return;
    if (const std::optional<UtcMinute> due = schedule_->NextDue())
        clock_.arm(timer_.get(), static_cast<ULONGLONG>(*due) * kTicksPerMinute);
}

void MaintenanceWatch::LookAtMemory(HANDLE job, DWORD clientPid) {
    if (!limitBytes_ || !clientPid) return;
    // A figure that cannot be had is no reason to restart.
    std::optional<ULONGLONG> held;
    try {
        held = ClientPrivateBytes(job, clientPid, probe_);
    } catch (const plat::Error&) {
    }
    // Holding exactly the limit is allowed; only more raises the event.
    if (!held || *held <= limitBytes_) return;
    heldBytes_ = *held;
    ::SetEvent(memoryAbove_.get());
}

std::optional<MaintenanceRestart> MaintenanceWatch::TakeDue() {
    if (schedule_) {
        int taken = 0;
        // With 03:00 and 03:30 both passed, this gives one restart and `taken` is 210, the later
        // time.
        const bool due = schedule_->TakeDue(MinuteOf(clock_.now()), &taken);
        Arm();  // also after a wake that found nothing: the clock may have moved
        if (due) {
            const std::wstring time = TimeOfDayText(taken);
            return MaintenanceRestart{
                kEventRestartScheduled,
                L"1с перезапускается: по расписанию, " + time + InSettings(L"RestartAt"),
                L"RestartAt " + time};
        }
    }
    if (::WaitForSingleObject(memoryAbove_.get(), 0) == WAIT_OBJECT_0) {
        ::ResetEvent(memoryAbove_.get());
        // Both figures round down to whole megabytes, so a client a few bytes over 1500 MB is
        // logged as 1500 above 1500.
        const std::wstring held = std::to_wstring(heldBytes_ >> 20) + L" МБ";
        return MaintenanceRestart{kEventRestartMemory,
                                  L"1с перезапускается: личная память " + held + L" больше " +
                                      std::to_wstring(limitBytes_ >> 20) + L" МБ" +
                                      InSettings(L"RestartAboveMB"),
                                  L"RestartAboveMB, " + held};
    }
    return std::nullopt;
}

void MaintenanceWatch::PassOver() {
    ::ResetEvent(memoryAbove_.get());
    if (!schedule_) return;
    // Called for its effect alone: the passed times become done, and the result is dropped so that
    // no restart follows.
    schedule_->TakeDue(MinuteOf(clock_.now()));
    Arm();
}
