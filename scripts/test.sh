#!/bin/bash
# The one command that sets up, builds and runs every test under Wine.
# Windows of the tests appear on Xvfb displays, one per Wine prefix.
# Arguments go to ctest: `bash scripts/test.sh -R Controller`, `-j 2`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
jobs="${TEST_JOBS:-6}"
source "$root/scripts/wine-lib.sh"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

wine_env
export SERVICE1C_WINE_ROOT="$build/wine"
mkdir -p "$SERVICE1C_WINE_ROOT"
rm -f "$SERVICE1C_WINE_ROOT"/*/.up
# tests/wine-run.sh writes each skipped test's reason here.
export SERVICE1C_SKIP_LOG="$build/skipped.txt"
rm -f "$SERVICE1C_SKIP_LOG"

# Each prefix's server and display (tests/wine-run.sh), all at once, each by
# its own prefix or PID.
cleanup() {
  local p
  for p in "$SERVICE1C_WINE_ROOT"/*/; do
    p="${p%/}"
    [ -f "$p/.up" ] || [ -f "$p/.xvfb" ] || continue
    (
      [ ! -f "$p/.up" ] || wine_down "$p"
      rm -f "$p/.up"
      xvfb_end "$p"
    ) &
  done
  wait
}
trap cleanup EXIT

wine_template "$SERVICE1C_WINE_ROOT/template"

# The cases of every test executable that changed since its last listing,
# listed side by side before ctest starts (ctest would list them one by one
# and say nothing meanwhile).
stale=()
for inc in "$build"/tests/*"[1]_include.cmake"; do
  [ -f "$inc" ] || continue
  exe="${inc%\[1\]_include.cmake}.exe"
  list="${inc%_include.cmake}_tests.cmake"
  [ -f "$exe" ] || continue
  if [ ! -f "$list" ] || [ ! "$list" -nt "$exe" ] || [ ! "$list" -nt "$inc" ]; then stale+=("$inc"); fi
done
if [ ${#stale[@]} -gt 0 ]; then
  echo "Listing the tests of ${#stale[@]} executables..."
  list_one() {
    local inc="$1" name out
    name="$(basename "${inc%\[1\]_include.cmake}")"
    if out="$(cmake -DINCLUDE_FILE="$inc" -P "$root/cmake/discover-tests.cmake" 2>&1)"; then
      echo "  $name: $(grep -c '^ *add_test' "${inc%_include.cmake}_tests.cmake" || true) tests"
    else
      # ctest lists it once more and reports the failure itself.
      echo "  $name: listing failed"
      sed 's/^/    /' <<<"$out" | head -n 20
    fi
  }
  running=0
  for inc in "${stale[@]}"; do
    if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
    list_one "$inc" &
    running=$((running + 1))
  done
  wait
fi

# ctest's summary line is held back: it closes the output, after the
# reasons of the skipped tests.
rm -f "$build/Testing/Temporary/LastTestsFailed.log"
set +e
ctest --test-dir "$build" -j "$jobs" --output-on-failure -O "$build/ctest.log" "$@" |
  grep -a --line-buffered -vE '^[0-9]+% tests passed'
rc=${PIPESTATUS[0]}
# A test that failed is run again, alone, at most twice, and every run is
# said: Wine now and then fails a process before its main begins or leaves a
# wait unanswered (on a machine just started, a SendMessageTimeoutW that never
# returned, its receiver long ended, in two runs in a row), and one such fault
# would fail the whole run. The prefixes go down first each time, so what a
# hung run left in its Wine stays out of the next. A test that fails every
# time fails the run; one that passed later is named after the summary,
# never hidden.
again=""
tries=0
while [ $rc -ne 0 ] && [ $tries -lt 2 ] && [ -s "$build/Testing/Temporary/LastTestsFailed.log" ]; do
  tries=$((tries + 1))
  failed="$(cut -d: -f2- "$build/Testing/Temporary/LastTestsFailed.log")"
  [ -n "$again" ] || again="$failed"
  echo
  if [ $tries -eq 1 ]; then
    echo "Failed, and run once more, one at a time, each Wine prefix brought up afresh:"
  else
    echo "Failed again, and run a last time, each Wine prefix brought up afresh:"
  fi
  sed 's/^/	/' <<<"$failed"
  cleanup
  ctest --test-dir "$build" -j 1 --rerun-failed --output-on-failure -O "$build/ctest-again.log" |
    grep -a --line-buffered -vE '^[0-9]+% tests passed'
  rc=${PIPESTATUS[0]}
done
set -e
if [ -s "$SERVICE1C_SKIP_LOG" ]; then
  echo
  echo "Skipped, and why:"
  sort "$SERVICE1C_SKIP_LOG" | sed 's/^/	/'
fi
grep -aE '^[0-9]+% tests passed' "$build/ctest.log" | tail -n 1 || true
if [ -n "$again" ]; then
  if [ $rc -eq 0 ]; then
    echo "Passed when run again (failed the first time, see above):"
  else
    echo "Run again, $tries times, the last:"
    grep -aE '^[0-9]+% tests passed' "$build/ctest-again.log" | tail -n 1 || true
  fi
  sed 's/^/	/' <<<"$again"
fi
exit $rc
