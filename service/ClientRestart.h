#pragma once
// When a client that ended on its own is launched again ([Service]
// RestartClient=1). The first pause is short, so a one-off crash costs a
// second; a client that keeps dying young (bad settings, a locked or missing
// infobase, no licence) gets twice the pause each time, up to a cap, so it
// neither spins nor floods the log: at the cap that is one attempt, and one
// log line, a minute. A client that ran long enough counts as healthy again,
// and its next end starts over with the short pause.

#include <windows.h>

#include <string>

struct RestartTiming {
    DWORD firstDelayMs = 1000;
    DWORD maxDelayMs = 60000;
    ULONGLONG healthyRunMs = 5 * 60 * 1000;
};

class ClientRestartPolicy {
public:
    explicit ClientRestartPolicy(RestartTiming timing = {});

    // The pause before launching again a client that ran for `runMs`.
    DWORD NextDelayMs(ULONGLONG runMs);

private:
    RestartTiming timing_;
    DWORD next_;
};

// The log line of one restart: the exit code in decimal (and in hex when it
// is a status code such as 0xC0000005), the pause in seconds.
std::wstring RestartLogLine(DWORD exitCode, DWORD delayMs);
