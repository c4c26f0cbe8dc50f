#!/bin/bash
# ctest's emulator: runs one Windows test executable under Wine, in a prefix
# of its own (one per test executable), hard-linked from a template made once
# (scripts/wine-lib.sh).
#
# Each prefix has an X display of its own (its PID in .xvfb, ended by
# scripts/test.sh): on a shared display a window of one test group takes the
# X focus from another's, Wine then deactivates the other's window, and a
# test of focus or keys there fails at random. Within a prefix the tests run
# one at a time, as on one desktop; prefixes come up side by side, each under
# a lock of its own.
set -euo pipefail

exe="$1"
shift
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../scripts/wine-lib.sh"
root="${SERVICE1C_WINE_ROOT:-$(cd "$(dirname "$exe")/.." && pwd)/wine}"
name="$(basename "$exe" .exe)"
prefix="$root/$name"

wine_env
mkdir -p "$root"
wine_template "$root/template"
(
  flock 9
  [ -d "$prefix" ] || wine_prefix "$root/template" "$prefix"
  if [ -f "$prefix/.up" ] && [ -z "$(xvfb_pid "$prefix")" ]; then rm -f "$prefix/.up"; fi
  if [ ! -f "$prefix/.up" ]; then
    # A server and display left by an earlier run that was cut short are ours
    # and end here; the server would keep the old display.
    wine_down "$prefix"
    xvfb_end "$prefix"
    xvfb_start "$prefix"
    WINEPREFIX="$prefix" wine_up
    touch "$prefix/.up"
  fi
) 9>"$prefix.lock"
export DISPLAY=":$(tr -d '[:space:]' <"$prefix/.display")"

# The test's output goes to a file first: every process it starts (a client
# left running, Wine's desktop process) inherits its stdio, and ctest would
# wait on a pipe they hold until they end.
export WINEPREFIX="$prefix"
out="$(mktemp)"
set +e
# Ended a little before ctest's own limit (TIMEOUT in tests/CMakeLists.txt):
# ctest kills us outright, and a hung test's output would be lost with us.
limit="${SERVICE1C_TEST_LIMIT:-280}"
# Where a hung test's threads stand, taken a little before it is ended: the
# only way to tell our wait from one of Wine's that never returns.
stacks="$out.stacks"
(
  trap 'kill $nap 2>/dev/null; exit 0' TERM
  sleep $((limit > 20 ? limit - 15 : limit)) &
  nap=$!
  wait $nap
  wine winedbg --command "bt all" </dev/null 2>/dev/null 9>&- |
    awk -v exe="$name.exe" '/^Backtracing for thread/ { mine = index($0, exe) > 0 } mine' >"$stacks"
) &
watch=$!
timeout -k 10 "$limit" wine "$exe" "$@" </dev/null >"$out" 2>&1
rc=$?
kill $watch 2>/dev/null
wait $watch 2>/dev/null
if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
  cat "$out"
  if [ -s "$stacks" ]; then
    echo "wine-run.sh: where the threads of $name.exe stood before it was ended (Wine's backtrace):"
    cat "$stacks"
  fi
  echo "wine-run.sh: $name.exe did not end within $limit s and was ended; its output so far is above"
  rm -f "$out" "$stacks"
  exit 1
fi
rm -f "$stacks"
if [ $rc -ne 0 ] && [ ! -s "$out" ]; then
  # The test executable writes a line unbuffered as its main begins
  # (tests/support/TestMain.cpp): nothing at all means Wine never got it to
  # main, and none of our code ran. Said, and run once more.
  echo "wine-run.sh: $name.exe ended with code $rc before its main began; run once more"
  wine "$exe" "$@" </dev/null >"$out" 2>&1
  rc=$?
fi
set -e
cat "$out"
[ $rc -eq 0 ] || [ -s "$out" ] || echo "wine-run.sh: $name.exe ended with code $rc before its main began"
# ctest shows no output of a skipped test: its reason goes to a file that
# scripts/test.sh prints after the run.
if [ -n "${SERVICE1C_SKIP_LOG:-}" ]; then
  tr -d '\r' <"$out" | awk '
    / Skipped$/ { why = ""; reading = 1; next }
    /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ {
      name = $4
      if (why == "") why = "(no reason given)"
      print name ": " why
      reading = 0; why = ""; next
    }
    reading && NF { why = why (why == "" ? "" : " ") $0 }
  ' >>"$SERVICE1C_SKIP_LOG"
fi
rm -f "$out"
exit $rc
