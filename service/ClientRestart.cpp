/*
 * Paces the relaunching of a client by a pause that doubles up to a cap, and words the log line
 * for it.
 */
#include "service/ClientRestart.h"

#include <cwchar>

ClientRestartPolicy::ClientRestartPolicy(RestartTiming timing)
    : timing_(timing), next_(timing.firstDelayMs) {}

DWORD ClientRestartPolicy::NextDelayMs(ULONGLONG runMs) {
    if (runMs >= timing_.healthyRunMs) next_ = timing_.firstDelayMs;
    const DWORD delay = next_;
    // Compared with half the cap before doubling, so the product can't overflow: by default 1000,
    // 2000 and so on to 32000, then 60000, as 32000 > 30000.
    next_ = next_ > timing_.maxDelayMs / 2 ? timing_.maxDelayMs : next_ * 2;
    return delay;
}

std::wstring RestartLogLine(DWORD exitCode, DWORD delayMs) {
    std::wstring code = std::to_wstring(exitCode);
    if (exitCode >= 0x80000000u) {
        wchar_t hex[16];
        std::swprintf(hex, 16, L" (0x%08lX)", static_cast<unsigned long>(exitCode));
        code += hex;
    }
    const std::wstring pause = delayMs % 1000 == 0 ? std::to_wstring(delayMs / 1000) + L" с"
                                                   : std::to_wstring(delayMs) + L" мс";
    return L"Перезапуск 1c: процесс завершился сам с кодом " + code + L", пауза " + pause;
}
