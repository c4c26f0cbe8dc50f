#!/bin/bash
# Configures (the first time only) and builds everything (both programs and
# the tests) into build/, or only the targets named: `build.sh Service standin_1cv8`.
#
# Configure runs once: afterwards ninja re-runs it by itself whenever a
# CMakeLists.txt or a globbed file list changes. Running it every time would
# also rewrite the tests' discovery scripts, and ctest would then list every
# test executable under Wine again before its first test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
if [ ! -f "$build/build.ninja" ] || [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" ${1:+--target "$@"}
