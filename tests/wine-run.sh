#!/bin/bash
# ctest's emulator: runs one Windows test executable under Wine, in a prefix
# of its own (one per test executable), copied from a template made once.
#
# Wine processes started under the lock must not inherit its descriptor: the
# wineserver would hold the lock for as long as it lives.
#
# The prefix is brought up by a first Wine process with its stdio on
# /dev/null: that first process hands its stdio to services.exe and every
# service started later, and a pipe held by them would hang the reader.
#
# Each prefix has an X display of its own (Xvfb, its PID in .xvfb, ended by
# scripts/test.sh): on a shared display a window of one test group takes the
# X focus from another's, Wine then deactivates the other's window, and a
# test of focus or keys there fails at random. Within a prefix the tests run
# one at a time, as on one desktop.
set -euo pipefail

exe="$1"
shift
root="${SERVICE1C_WINE_ROOT:-$(cd "$(dirname "$exe")/.." && pwd)/wine}"
name="$(basename "$exe" .exe)"
template="$root/template"
prefix="$root/$name"

export WINEARCH=win64 WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$root"

(
  flock 9
  if [ ! -f "$template/.ready" ]; then
    rm -rf "$template"
    WINEPREFIX="$template" wineboot -i </dev/null >/dev/null 2>&1 9>&-
    mkdir -p "$template/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$template/drive_c/windows/Fonts/" 2>/dev/null || true
    # Hiding a window under a bare X server takes seconds unless Wine manages it itself.
    WINEPREFIX="$template" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 9>&-
    # A crashing test program must fail its test, not wait at a dialog.
    WINEPREFIX="$template" wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 9>&-
    WINEPREFIX="$template" wineserver -k >/dev/null 2>&1 9>&- || true
    touch "$template/.ready"
  fi
  if [ ! -d "$prefix" ]; then
    # Hard links: a prefix is ~0.7 GB and there is one per test executable.
    # Wine replaces the registry files when it saves them, and the tests only
    # add files of their own, so sharing the rest with the template is safe;
    # the registry files are copied all the same.
    cp -al "$template" "$prefix.tmp"
    for f in "$template"/*.reg; do cp --remove-destination "$f" "$prefix.tmp/"; done
    mv "$prefix.tmp" "$prefix"
  fi
  # The display this prefix's last bring-up started, if it still runs.
  xvfb_pid="$(cat "$prefix/.xvfb" 2>/dev/null || true)"
  [ -n "$xvfb_pid" ] && [ "$(cat "/proc/$xvfb_pid/comm" 2>/dev/null)" = Xvfb ] || xvfb_pid=
  if [ -f "$prefix/.up" ] && [ -z "$xvfb_pid" ]; then rm -f "$prefix/.up"; fi
  if [ ! -f "$prefix/.up" ]; then
    # A server and display left by an earlier run that was cut short are ours
    # and end here; the server would keep the old display.
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 9>&- || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    # Xvfb picks a free display number itself and writes it to fd 5.
    rm -f "$prefix/.display"
    Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp \
      </dev/null >/dev/null 2>&1 5>"$prefix/.display" 9>&- &
    echo $! >"$prefix/.xvfb"
    for _ in $(seq 100); do [ -s "$prefix/.display" ] && break; sleep 0.1; done
    [ -s "$prefix/.display" ] || { echo "wine-run.sh: Xvfb did not start for $name" >&2; exit 1; }
    export DISPLAY=":$(tr -d '[:space:]' <"$prefix/.display")"
    WINEPREFIX="$prefix" wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
    WINEPREFIX="$prefix" wine cmd /c exit </dev/null >/dev/null 2>&1 9>&-
    touch "$prefix/.up"
  fi
) 9>"$root/.lock"
export DISPLAY=":$(tr -d '[:space:]' <"$prefix/.display")"

# The test's output goes to a file first: every process it starts (a client
# left running, Wine's desktop process) inherits its stdio, and ctest would
# wait on a pipe they hold until they end.
export WINEPREFIX="$prefix"
out="$(mktemp)"
set +e
wine "$exe" "$@" </dev/null >"$out" 2>&1
rc=$?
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
