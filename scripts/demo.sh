#!/bin/bash
# The main job: sets up, builds the service, and runs it for real
# under Wine's service control manager, in a Wine prefix of its own, with the
# stand-in client (tests/fixtures/StandIn1C.cpp) in place of 1cv8.exe:
# install, the infobase logon set with /logon, then two runs, one closed by
# the flag file and one by WM_CLOSE, each with its part of the day's log, and
# uninstall. Lines starting with "note:" explain what the output shows.
#
# The prefix (build/demo/prefix, about 700 MB) is ended with `wineserver -k`
# and removed at the end; DEMO_KEEP_PREFIX=1 keeps it for a look around.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

source "$root/scripts/wine-lib.sh"

"$root/scripts/setup.sh"
# Only what the demo runs: the service and the stand-in client.
"$root/scripts/build.sh" Service standin_1cv8 settings-schema_tool

wine_env
export WINEPREFIX="$build/demo/prefix"
prefix_claim "$WINEPREFIX"
unset DISPLAY  # the service's windows live on a window station of their own

step() { printf '\n== %s\n' "$*"; }
note() { printf '    note: %s\n' "$*"; }
# Wine's sc exits non-zero at times.
w() { win "$@" || true; }

demo="$build/demo"
step "A fresh Wine prefix: $WINEPREFIX"
mkdir -p "$demo"
cleanup() {
  wine_down "$WINEPREFIX"
  if [ -n "${DEMO_KEEP_PREFIX:-}" ]; then
    echo "    kept: $WINEPREFIX (remove it with rm -rf when done)"
  else
    rm -rf "$WINEPREFIX"
  fi
}
trap cleanup EXIT
# The tests' template (build/wine/template), made now if no test ran yet.
wine_template "$build/wine/template"
wine_prefix "$build/wine/template" "$WINEPREFIX"
wine_up

step "The installation folder C:\\Service1C (Service.exe, the stand-in 1cv8.exe, Service.ini)"
dir="$WINEPREFIX/drive_c/Service1C"
mkdir -p "$dir/Infobase"
cp "$build/service/Service.exe" "$dir/"
cp "$build/tests/standin/1cv8.exe" "$dir/"
: >"$dir/Infobase/1Cv8.1CD"
# write_ini WMCLOSE: a file infobase; 0 closes it by the flag file, 1 by WM_CLOSE.
write_ini() {
  "$build/tools/settings-schema" ini "$dir/Service.ini" 'BASEPATH=C:\Service1C\Infobase' \
    'BINPATH=C:\Service1C\1cv8.exe' SQL=0 "WMCLOSE=$1"
}
# Service.ini as text (UTF-16LE, as the settings window writes it).
ini_text() { iconv -f UTF-16 -t UTF-8 "$dir/Service.ini" | tr -d '\r'; }
write_ini 0
# The stand-in takes a moment to close once asked, as a real infobase would:
# the stop then shows its progress.
printf '[StandIn]\r\nCloseDelayMs=1500\r\n' >"$dir/StandIn1C.ini"
ini_text | sed 's/^/    /'
note "the stand-in 1cv8.exe plays the 1C client: it shows a window of the client's class, closes on WM_CLOSE or when 'wm_close' appears in the /F folder, and records what happens in StandIn1C.log beside it"

step "Service.exe /install /silent"
wine 'C:\Service1C\Service.exe' /install /silent </dev/null >/dev/null 2>&1 && echo "    installed (exit code 0, no box)"
# Wine's sc has no "qc": the registration as the registry holds it.
rm -f "$demo/service.reg"
wine reg export 'HKLM\SYSTEM\CurrentControlSet\Services\Service1C' "$demo/service.reg" /y </dev/null >/dev/null 2>&1
registration="$(iconv -f UTF-16 -t UTF-8 "$demo/service.reg" | tr -d '\r')"
grep -E '^"(DisplayName|Description|ImagePath|ObjectName|Start|Type|ErrorControl)"' <<<"$registration" | sed 's/^/    /'
note "Start=2: automatic start; Type=0x10: a service in a process of its own; ObjectName LocalSystem: the system account"
pre="$(sed -n 's/^"PreshutdownTimeout"=dword:\([0-9a-fA-F]*\)$/\1/p' <<<"$registration")"
if [ -n "$pre" ]; then
  echo "    \"PreshutdownTimeout\"=dword:$pre"
  note "that is $((16#$pre)) ms = $((16#$pre / 1000)) s: the stop limit (StopTimeout, 180 s by default) plus 30 s, the time a machine shutdown waits for the service"
fi

step "The infobase logon: echo <password>| Service.exe /logon ServiceAdmin"
# As an administrator would pipe it, but from a file: the password is the
# first line of standard input, never an argument.
secret="demo-secret"
printf '%s\r\n' "$secret" >"$demo/password.txt"
set +e
wine 'C:\Service1C\Service.exe' /logon ServiceAdmin <"$demo/password.txt" >"$demo/logon.out" 2>&1
rc=$?
set -e
rm -f "$demo/password.txt"
tr -d '\r' <"$demo/logon.out" | sed 's/^/    /'
echo "    exit code $rc"
[ "$rc" = 0 ] || { echo "    the logon was not saved" >&2; exit 1; }
w reg query 'HKLM\SOFTWARE\Service1C' | grep -E 'User|Password' | sed -e 's/\(REG_BINARY\).*/\1 (encrypted, not shown)/' -e 's/^ */    /'
note "stored in HKLM\\SOFTWARE\\Service1C, the password encrypted; the service reads both at every launch of the client (/N and /P)"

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
record="$dir/StandIn1C.log"
logdir="$(day_log_folder)"
shown=0
# The log lines written since the last call.
new_log_lines() {
  local all
  all="$(day_log_text)"
  tail -n +"$((shown + 1))" <<<"$all" | sed 's/^/    /'
  shown="$(wc -l <<<"$all")"
}

# run MODE: start, the client hidden, stop, the new log lines.
run() {
  rm -f "$record"
  step "Start"
  w sc start Service1C >/dev/null
  wait_state RUNNING
  echo "    state: $(state)"

  step "The client runs with its window hidden (the stand-in's own record)"
  for _ in $(seq 200); do grep -q ' visible main 0' "$record" 2>/dev/null && break; sleep 0.1; done
  # The command line carries the password after /P: never shown.
  tr -d '\r' <"$record" | sed -e 's#/P"[^"]*"#/P"***"#' -e 's/^/    /'
  grep -q ' visible main 0' "$record" || { echo "    the main window was not hidden" >&2; exit 1; }
  local pid
  pid="$(head -n 1 "$record" | cut -d' ' -f1)"
  note "$pid, first on every line, is the stand-in's Windows process id (Wine's own numbering, not a Linux pid)"
  note "'visible main 1' then 'visible main 0': the service found the client's main window and hid it"
  if grep -qF "/N\"ServiceAdmin\" /P\"$secret\"" "$record"; then
    note "/N and /P carry the user and the password given to /logon (the password is masked here)"
  else
    echo "    the client did not get the logon given to /logon" >&2
    exit 1
  fi

  if [ "$1" = flag ]; then
    step "Stop (the service creates the flag file; the client sees it and closes)"
  else
    step "Stop (the service sends WM_CLOSE to the client's hidden main window)"
  fi
  w sc stop Service1C >/dev/null
  local last="" s c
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
  note "the check point rises while the client closes: Windows (and the settings window) see the stop making progress"
  if [ "$1" = flag ]; then
    ls "$dir/Infobase/wm_close" >/dev/null && echo "    flag file: C:\\Service1C\\Infobase\\wm_close"
    note "the service never deletes the flag: the infobase's own code does, in a real one"
    note "here the stand-in plays the infobase's part; a real infobase closes on the flag only with the code from the guide's section 'Код в информационной базе для файла-флага': without it every stop waits StopTimeout (180 s) and then ends the client by force, which can damage a file infobase; WM_CLOSE needs no code"
  else
    [ ! -e "$dir/Infobase/wm_close" ] && echo "    no flag file in this mode"
  fi
  tr -d '\r' <"$record" | grep -E ' (wm_close|flag seen|exit )' | sed 's/^/    /'

  step "The day's log, the lines of this run (UTF-16LE, decoded)"
  new_log_lines
}

run flag
handle="$(day_log_text | sed -n 's/^[0-9:.]* : \([0-9][0-9]*\)$/\1/p' | tail -n 1)"
note "the bare number ($handle) is the handle through which the service holds the client's process, in decimal, written when the stop of a running client begins; it is not a process id"
note "'Thread Tarminated' is spelled so on purpose: tools that watch the log look for that text"
note "'1c' in 'Старт 1c...' has a Latin c, 'Ждем закрытия 1с' a Cyrillic с: search the log with both"

step "Switching to WM_CLOSE: [Info] wm_close=1 (read at the next start)"
write_ini 1
rm -f "$dir/Infobase/wm_close"
ini_text | grep wm_close | sed 's/^/    /'
run wm_close

step "Where the log lives"
echo "    here: C:${logdir#"$WINEPREFIX/drive_c"}\\" | tr '/' '\\'
note "the service writes under its account's temporary folder: under Wine that is the Unix user's C:\\users\\$(id -un)\\Temp\\; on Windows, as LocalSystem, C:\\Windows\\Temp\\!1C Log Files\\, the folder the settings window's 'Log Folder...' opens"

step "Service.exe /uninstall /silent"
wine 'C:\Service1C\Service.exe' /uninstall /silent </dev/null >/dev/null 2>&1 && echo "    uninstalled (exit code 0)"
if w sc query Service1C | grep -q SERVICE_NAME; then
  echo "    Service1C is still registered" >&2
  exit 1
fi
echo "    Service1C is no longer registered"
note "the stored logon stays (reg delete HKLM\\SOFTWARE\\Service1C /f removes it); Service.ini and the logs stay too"

if [ -n "${DEMO_KEEP_PREFIX:-}" ]; then
  step "Done; ending the demo's prefix (wineserver -k) and keeping it (DEMO_KEEP_PREFIX)"
else
  step "Done; ending the demo's prefix (wineserver -k) and removing it (DEMO_KEEP_PREFIX=1 keeps it)"
fi
