// The test executables' main: GoogleTest's, with standard output unbuffered.
// tests/wine-run.sh sends the output to a file, where the C runtime would
// buffer it: a test process that is ended or crashes would then show nothing
// at all, not even how far it got.

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("Running main() of the test executable\n");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
