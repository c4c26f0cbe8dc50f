// When a client that ended on its own is launched again.

#include <gtest/gtest.h>

#include <vector>

#include "service/ClientRestart.h"

namespace {

constexpr ULONGLONG kYoung = 2000;
// The boundary is inclusive: a run of exactly this length resets the pause, one millisecond less
// still doubles it.
constexpr ULONGLONG kHealthy = 5 * 60 * 1000;

// The policy keeps its state between calls, so the order of runs matters and each test needs a
// fresh policy.
std::vector<DWORD> Delays(ClientRestartPolicy& policy, const std::vector<ULONGLONG>& runs) {
    std::vector<DWORD> delays;
    for (ULONGLONG run : runs) delays.push_back(policy.NextDelayMs(run));
    return delays;
}

TEST(RestartPolicy, DoublesWhileTheClientDiesYoungUpToTheCap) {
    ClientRestartPolicy policy;
    // Five doublings of 1000 give 32000; the next would be 64000, so 60000 is expected from then
    // on.
    EXPECT_EQ(Delays(policy, std::vector<ULONGLONG>(9, kYoung)),
              (std::vector<DWORD>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
}

TEST(RestartPolicy, AHealthyRunStartsOverWithTheShortPause) {
    ClientRestartPolicy policy;
    // The healthy run itself gets 1000, and the young run after it 2000.
    EXPECT_EQ(Delays(policy, {kYoung, kYoung, kYoung, kHealthy, kYoung, kHealthy - 1, kHealthy}),
              (std::vector<DWORD>{1000, 2000, 4000, 1000, 2000, 4000, 1000}));
}

TEST(RestartPolicy, ACapThatIsNoPowerOfTwoIsReachedExactly) {
    ClientRestartPolicy policy(RestartTiming{300, 1000, 5000});
    // Doubling 600 would give 1200, past the cap of 1000.
    EXPECT_EQ(Delays(policy, {0, 0, 0, 0}), (std::vector<DWORD>{300, 600, 1000, 1000}));
}

TEST(RestartPolicy, LogLineCarriesTheExitCodeAndThePause) {
    EXPECT_EQ(RestartLogLine(3, 1000), L"Перезапуск 1c: процесс завершился сам с кодом 3, пауза 1 с");
    EXPECT_EQ(RestartLogLine(0xC0000005, 60000),
              L"Перезапуск 1c: процесс завершился сам с кодом 3221225477 (0xC0000005), пауза 60 с");
    // A pause under one second is written in milliseconds, not rounded to 0 s.
    EXPECT_EQ(RestartLogLine(0, 250), L"Перезапуск 1c: процесс завершился сам с кодом 0, пауза 250 мс");
}

}  // namespace
