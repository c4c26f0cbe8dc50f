#!/bin/bash
# The main job: sets up, builds both programs, and runs the service for real
# under Wine's service control manager, in a Wine prefix of its own, with the
# stand-in client (tests/fixtures/StandIn1C.cpp) in place of 1cv8.exe:
# install, start, the client running with its window hidden, stop by the flag
# file, the day's log, uninstall. The prefix is ended with `wineserver -k`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Services inherit the first Wine process's environment: a Russian locale
# gives them the ANSI code page of a Russian Windows.
export LANG=ru_RU.UTF-8
export WINEPREFIX="$build/demo/prefix"

step() { printf '\n== %s\n' "$*"; }
w() { wine "$@" </dev/null 2>/dev/null | tr -d '\r' || true; }  # Wine's sc exits non-zero at times

step "A fresh Wine prefix: $WINEPREFIX"
rm -rf "$WINEPREFIX"
mkdir -p "$(dirname "$WINEPREFIX")"
cleanup() { wineserver -k >/dev/null 2>&1 || true; }
trap cleanup EXIT
wineboot -i </dev/null >/dev/null 2>&1
# wineboot returns while the new prefix still settles (services.exe among
# it): end it all and bring the prefix up afresh, as the tests do.
wineserver -k >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
# The first Wine process hands its stdio to services.exe and every service:
# it must not be a pipe that someone reads.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1

step "The installation folder C:\\Service1C (Service.exe, the stand-in 1cv8.exe, Service.ini)"
dir="$WINEPREFIX/drive_c/Service1C"
mkdir -p "$dir/Infobase"
cp "$build/service/Service.exe" "$dir/"
cp "$build/tests/standin/1cv8.exe" "$dir/"
: >"$dir/Infobase/1Cv8.1CD"
# A file infobase closed by the flag file "wm_close" in its folder.
printf '[Paths]\r\nBasePath=C:\\Service1C\\Infobase\r\nBinPath=C:\\Service1C\\1cv8.exe\r\n[Info]\r\nSQL=0\r\nwm_close=0\r\n' >"$dir/Service.ini"
# The stand-in takes a second to close once it sees the flag, as a real
# infobase would: the stop then shows its progress.
printf '[StandIn]\r\nCloseDelayMs=1500\r\n' >"$dir/StandIn1C.ini"
sed 's/^/    /' "$dir/Service.ini" | tr -d '\r'

step "Service.exe /install /silent"
wine 'C:\Service1C\Service.exe' /install /silent </dev/null >/dev/null 2>&1 && echo "    installed (exit code 0, no box)"
# Wine's sc has no "qc": the registration as the registry holds it.
rm -f "$build/demo/service.reg"
wine reg export 'HKLM\SYSTEM\CurrentControlSet\Services\Service1C' "$build/demo/service.reg" /y </dev/null >/dev/null 2>&1
iconv -f UTF-16 -t UTF-8 "$build/demo/service.reg" | tr -d '\r' |
  grep -E '^"(DisplayName|Description|ImagePath|ObjectName|Start|Type|ErrorControl|PreshutdownTimeout)"' |
  sed 's/^/    /'

# "<state> <check point>" from one query.
query() {
  w sc query Service1C | sed -n -e 's/^ *STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p' \
    -e 's/^ *CHECKPOINT *: *\(.*\)/\1/p' | tr '\n' ' '
}
state() { query | cut -d' ' -f1; }
wait_state() {
  for _ in $(seq 200); do [ "$(state)" = "$1" ] && return 0; sleep 0.1; done
  echo "    the service did not reach $1" >&2
  return 1
}

step "Start"
w sc start Service1C >/dev/null
wait_state RUNNING
echo "    state: $(state)"

step "The client runs with its window hidden (the stand-in's own record)"
record="$dir/StandIn1C.log"
for _ in $(seq 200); do grep -q ' visible main 0' "$record" 2>/dev/null && break; sleep 0.1; done
# The command line carries the password after /P: never shown.
tr -d '\r' <"$record" | sed -e 's#/P"[^"]*"#/P"***"#' -e 's/^/    /'
grep -q ' visible main 0' "$record" || { echo "    the main window was not hidden" >&2; exit 1; }

step "Stop (the service creates the flag file; the client sees it and closes)"
w sc stop Service1C >/dev/null
last=""
for _ in $(seq 600); do
  read -r s c <<<"$(query)"
  [ "$s" = STOPPED ] && break
  if [ "$s" = STOP_PENDING ] && [ "$c" != "$last" ]; then
    echo "    STOP_PENDING, check point $c"
    last="$c"
  fi
  sleep 0.1
done
echo "    state: $(state)"
ls "$dir/Infobase/wm_close" >/dev/null && echo "    flag file: C:\\Service1C\\Infobase\\wm_close"
tr -d '\r' <"$record" | grep -E ' (flag seen|exit )' | sed 's/^/    /'

step "The day's log (UTF-16LE, decoded)"
log="$(ls "$WINEPREFIX"/drive_c/users/*/Temp/'!1C Log Files'/*_1CVantrelService_Log.txt | tail -1)"
echo "    C:${log#"$WINEPREFIX/drive_c"}" | tr '/' '\\'
iconv -f UTF-16LE -t UTF-8 "$log" | tr -d '\r' | sed 's/^/    /'

step "Service.exe /uninstall /silent"
wine 'C:\Service1C\Service.exe' /uninstall /silent </dev/null >/dev/null 2>&1 && echo "    uninstalled (exit code 0)"
if w sc query Service1C | grep -q SERVICE_NAME; then
  echo "    Service1C is still registered" >&2
  exit 1
fi
echo "    Service1C is no longer registered"

step "Done; ending the demo's own prefix (wineserver -k)"
