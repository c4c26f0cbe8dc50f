#!/bin/bash
# The one command that sets up, builds and runs every test under Wine.
# Windows of the tests appear on Xvfb displays, one per Wine prefix.
# Arguments go to ctest: `bash scripts/test.sh -R Controller`, `-j 2`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

export LANG=ru_RU.UTF-8
export SERVICE1C_WINE_ROOT="$build/wine"
mkdir -p "$SERVICE1C_WINE_ROOT"
rm -f "$SERVICE1C_WINE_ROOT"/*/.up
# tests/wine-run.sh writes each skipped test's reason here.
export SERVICE1C_SKIP_LOG="$build/skipped.txt"
rm -f "$SERVICE1C_SKIP_LOG"

# Each prefix's server and display (tests/wine-run.sh), ended by PID.
cleanup() {
  for p in "$SERVICE1C_WINE_ROOT"/*/; do
    if [ -f "$p/.up" ]; then
      WINEPREFIX="$p" wineserver -k >/dev/null 2>&1 || true
      rm -f "$p/.up"
    fi
    if [ -f "$p/.xvfb" ]; then
      x="$(cat "$p/.xvfb")"
      # Only while the id is still an Xvfb: an id can be reused.
      [ "$(cat "/proc/$x/comm" 2>/dev/null)" != Xvfb ] || kill "$x" 2>/dev/null || true
      rm -f "$p/.xvfb" "$p/.display"
    fi
  done
}
trap cleanup EXIT

set +e
ctest --test-dir "$build" -j "${TEST_JOBS:-6}" --output-on-failure -O "$build/ctest.log" "$@"
rc=$?
set -e
if [ -s "$SERVICE1C_SKIP_LOG" ]; then
  echo
  echo "Skipped, and why:"
  sort "$SERVICE1C_SKIP_LOG" | sed 's/^/	/'
fi
# ctest lists skipped and failed tests after its summary: repeat the summary
# line so that it closes the output.
grep -E '^[0-9]+% tests passed' "$build/ctest.log" | tail -n 1 || true
exit $rc
