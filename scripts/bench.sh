#!/bin/bash
# Figures of the installed service under Wine, with the stand-in client that
# closes at once, side by side with the floor: a bare service doing the same
# job (tests/fixtures/FloorService.cpp: reports RUNNING, starts the same
# stand-in, on stop posts WM_CLOSE to its windows, waits for it, reports
# STOPPED). Nothing that does this job can do better than the floor. Prints
# the figures and their ratios to the floor; nothing here passes or fails.
#
#   bash scripts/bench.sh [--cycles N] [--idle SECONDS]
#
# One run of N interleaved cycles (5 by default), each of them:
#   1. the floor and Service1C (WM_CLOSE mode) start: StartService to RUNNING
#   2. both idle side by side for SECONDS (30 by default) with the client's
#      window hidden: CPU time and context switches, summed over the threads
#      of each Unix process (/proc/<pid>/task/*/sched: sum_exec_runtime is
#      exact where the 10 ms tick of /proc/<pid>/stat is not), then VmRSS
#   3. both stop, in alternating order: stop request to STOPPED
#   4. Service1C in flag-file mode: start, then stop request to STOPPED
# Then ten named instances from the same folder, each with its stand-in
# client: StartService to RUNNING of each (their sum against ten floor
# starts), then all ten idle for SECONDS: VmRSS of each against the floor's,
# and their context switches; then N runs of "Service.exe /status /all /json"
# against N of "/status" (the one for monitoring all of them against the one
# for one: at most twice as long is the goal).
# Then the settings window: its slowest answer to a ping while its
# "Дополнительно..." dialog saves (N times; the floor has no window: "-").
# The programs run stripped, as the release package ships them, and a logon
# is stored, so that the password is decrypted at every start as on a server.
# Builds first (set SOAK_NO_BUILD=1 to use the build as it is).
#
# Adding a figure: `record "<name> <who>" VALUE` where it is measured, and a
# line in `rows` below.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cycles=5 idle=30
while [ $# -gt 0 ]; do
  case "$1" in
    --cycles) cycles="$2"; shift 2 ;;
    --idle) idle="$2"; shift 2 ;;
    *) echo "usage: $0 [--cycles N] [--idle SECONDS]" >&2; exit 2 ;;
  esac
done

source "$root/scripts/installed.sh"
installed_build Configurator picture_bench
prefix_up "$build/bench-wine"
standin
FIGS="$WINEPREFIX/figures.txt"

FLOOR=Service1CFloor
x86_64-w64-mingw32-strip "$APP/Service.exe"
x86_64-w64-mingw32-strip -o "$WINEPREFIX/drive_c/tools/FloorService.exe" "$build/tests/floor/FloorService.exe"
out="$(win_said sc create "$FLOOR" binPath= "C:\\tools\\FloorService.exe $FLOOR C:\\1C\\1cv8.exe ENTERPRISE")" || true
state="$(probe --service "$FLOOR" state)" && [ "$(field state "$state")" = 1 ] ||
  { echo "the floor did not install: sc create said: $out; $state" >&2; exit 1; }
out="$(printf 'bench\n' | wine 'C:\Service1C\Service.exe' /logon ServiceAdmin 2>&1 9>&- | tr -d '\r')" ||
  { echo "the logon could not be stored: Service.exe /logon exited $?: $out" >&2; exit 1; }

pause() { sleep "0.$(printf '%03d' $((RANDOM % 1000)))"; }

# up WHO MODE...: start and wait for the client's window (hidden for ours).
up() {
  local who="$1" out
  if [ "$who" = floor ]; then out="$(probe --service "$FLOOR" up 30000 any)"
  else out="$(probe up 30000 hidden)"; fi || { say_failed "$who: start" "$out"; return 1; }
  record "start $2" "$(field running_ms "$out")"
}
down() {
  local who="$1" out
  pause
  if [ "$who" = floor ]; then out="$(probe --service "$FLOOR" stop 60000)"
  else out="$(probe stop 60000)"; fi || { say_failed "$who: stop" "$out"; return 1; }
  record "stop $2" "$(field ms "$out")"
}

one_cycle() {
  local n="$1" fp sp idled
  write_ini 1 60
  up floor floor
  up svc svc
  fp="$("$FIGURES" pid-of 'C:\tools\FloorService.exe')"
  sp="$("$FIGURES" pid-of 'C:\Service1C\Service.exe')"
  sleep 2
  idled="$("$FIGURES" watch "$idle" "$fp" "$sp")"
  local f s
  f="$(grep "^pid=$fp " <<<"$idled")" s="$(grep "^pid=$sp " <<<"$idled")"
  record "cpu floor" "$(field cpu_ms "$f")"
  record "cpu svc" "$(field cpu_ms "$s")"
  record "switches floor" "$(field switches "$f")"
  record "switches svc" "$(field switches "$s")"
  record "rss floor" "$(field rss_kb "$f")"
  record "rss svc" "$(field rss_kb "$s")"
  # Who wakes up: the last cycle's switches of each thread of Service1C.
  by_thread="$(field threads "$s")"
  if [ $((n % 2)) = 0 ]; then down floor floor; down svc close; else down svc close; down floor floor; fi
  wait_stopped
  write_ini 0 60
  up svc svc
  down svc flag
  wait_stopped
  rm -f "$BASE/wm_close"
}

echo "Bench: Service1C and the floor under Wine with the stand-in client (prefix $WINEPREFIX)"
echo "Machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(uname -r), $(wine --version)"
# Warm-up, not counted: the first starts of each program fill Wine's caches.
write_ini 1 60; up floor floor; up svc svc; down floor floor; down svc close; wait_stopped
: >"$FIGS"
by_thread=""
for i in $(seq "$cycles"); do
  one_cycle "$i"
  echo "  cycle $i of $cycles done"
done

# Ten instances of the one Service.exe side by side, each with its client.
INSTANCES=10
ten_instances() {
  local n out pids=() idled line
  write_ini 1 60
  for n in $(seq "$INSTANCES"); do
    cp "$APP/Service.ini" "$APP/Service.I$n.ini"
    out="$(win_said 'C:\Service1C\Service.exe' /install /silent /instance "I$n")" ||
      { echo "instance I$n did not install: Service.exe exited $?: $out" >&2; return 1; }
  done
  for n in $(seq "$INSTANCES"); do
    out="$(probe --service "Service1C_I$n" up 30000 hidden)" ||
      { echo "  I$n: start failed: $out (now: $(probe --service "Service1C_I$n" state || true))" >&2; return 1; }
    record "start each of ten" "$(field running_ms "$out")"
  done
  for n in $(seq "$INSTANCES"); do pids+=("$("$FIGURES" pid-of 'C:\Service1C\Service.exe' "I$n")"); done
  sleep 2
  idled="$("$FIGURES" watch "$idle" "${pids[@]}")"
  while read -r line; do
    [[ "$line" == pid=* ]] || continue
    record "rss ten" "$(field rss_kb "$line")"
    record "switches ten" "$(field switches "$line")"
    record "cpu ten" "$(field cpu_ms "$line")"
  done <<<"$idled"
  # What a monitoring agent pays: one /status /all for the ten (and the
  # default service) against one /status, each a whole run of Service.exe.
  for n in $(seq "$cycles"); do
    out="$(probe run 'C:\Service1C\Service.exe' /status)" || { echo "  /status: $out" >&2; continue; }
    record "status one" "$(field ms "$out")"
    out="$(probe run 'C:\Service1C\Service.exe' /status /all /json)" || { echo "  /status /all: $out" >&2; continue; }
    record "status all ten" "$(field ms "$out")"
  done
  # Each removed alone: the default service stays for what follows.
  for n in $(seq "$INSTANCES"); do
    out="$(probe --service "Service1C_I$n" stop 60000)" ||
      echo "  I$n: stop failed: $out (now: $(probe --service "Service1C_I$n" state || true))" >&2
    out="$(win_said 'C:\Service1C\Service.exe' /uninstall /silent /instance "I$n")" ||
      echo "  I$n: Service.exe /uninstall exited $?: $out" >&2
  done
}
ten_instances
echo "  ten instances done"
# The sum of the ten starts against ten starts of the floor (its median).
record "start of all ten" "$(field sum "$("$FIGURES" stat "$FIGS" "start each of ten")")"
record "ten floor starts" "$("$FIGURES" times "$FIGS" "start floor" "$INSTANCES")"

# The table: "label|unit|ours|floor", each a median (range) and the ratio of the medians.
# A box the client shows while it runs hidden: from the moment the stand-in
# makes it to the service's log line, both local times of this machine.
for i in $(seq "$cycles"); do
  standin BoxAfterMs=2000 BoxForMs=2000
  write_ini 1 60
  out="$(probe up 30000 hidden)" || { say_failed "box $i: start" "$out"; continue; }
  shown=""
  for w in $(seq 100); do
    shown="$(day_log_text | grep ' : 1с показывает окно: ' | tail -n 1 | cut -c1-12 || true)"
    [ -n "$shown" ] && break
    sleep 0.1
  done
  made="$(tr -d '\r' <"$CLIENT/StandIn1C.log" | sed -n 's/^[0-9]* box at //p' | tail -n 1 || true)"
  if [ -n "$shown" ] && [ -n "$made" ]; then
    record "shown svc" "$("$FIGURES" ms-between "$made" "$shown")"
  else
    echo "  box $i: not logged (made at ${made:-never})" >&2
  fi
  out="$(probe stop 60000)" || say_failed "box $i: stop" "$out"
  wait_stopped
  : >"$CLIENT/StandIn1C.log"
  rm -f "$LOGDIR"/*_1CVantrelService_Log.txt "$LOGDIR"/*_1CVantrelService_Window.png
done
# A box the client shows before its main window (a wrong password, a lost
# server): the service watches the client from its launch.
for i in $(seq "$cycles"); do
  standin BoxFirst=1 BoxForMs=3000
  write_ini 1 60
  out="$(probe up 30000 hidden)" || { say_failed "first box $i: start" "$out"; continue; }
  shown="$(day_log_text | grep ' : 1с показывает окно: ' | tail -n 1 | cut -c1-12 || true)"
  made="$(tr -d '\r' <"$CLIENT/StandIn1C.log" | sed -n 's/^[0-9]* box at //p' | tail -n 1 || true)"
  if [ -n "$shown" ] && [ -n "$made" ]; then
    record "shown first svc" "$("$FIGURES" ms-between "$made" "$shown")"
  else
    echo "  first box $i: not logged (made at ${made:-never})" >&2
  fi
  out="$(probe stop 60000)" || say_failed "first box $i: stop" "$out"
  wait_stopped
  : >"$CLIENT/StandIn1C.log"
  rm -f "$LOGDIR"/*_1CVantrelService_Log.txt "$LOGDIR"/*_1CVantrelService_Window.png
done
standin

# What one picture of a window costs (printed, encoded, written beside the
# log), taken of the stand-in's box on a display of the bench's own: the
# service's window station has none under Wine.
mkdir -p "$WINEPREFIX/drive_c/1Cpic"
cp "$CLIENT/1cv8.exe" "$WINEPREFIX/drive_c/1Cpic/"
printf '[StandIn]\r\nBoxFirst=1\r\n' >"$WINEPREFIX/drive_c/1Cpic/StandIn1C.ini"
cp "$build/tests/picture_bench.exe" "$WINEPREFIX/drive_c/tools/"
xvfb_start "$WINEPREFIX"
pictures="$(win 'C:\tools\picture_bench.exe' 'C:\1Cpic' 20 || true)"
xvfb_end "$WINEPREFIX"
unset DISPLAY
while read -r ms; do
  [[ "$ms" =~ ^[0-9.]+$ ]] && record "picture svc" "$ms"
done <<<"$pictures"
[ -n "$(grep '^picture svc ' "$FIGS" || true)" ] || echo "  pictures: none taken: $pictures" >&2

# The settings window while its "Дополнительно..." dialog saves (a changed
# StopTimeout, and DependOnService naming the floor, which the save checks
# with the service manager): its slowest answer to a ping. On a display of
# its own, ended by its PID.
cp "$build/settings/Configurator.exe" "$APP/"
xvfb_start "$WINEPREFIX"
for i in $(seq "$cycles"); do
  out="$(probe save-ping 'C:\Service1C\Configurator.exe' "$FLOOR")" || { say_failed "save $i" "$out"; continue; }
  record "save ping svc" "$(field worst_ms "$out")"
done
xvfb_end "$WINEPREFIX"
unset DISPLAY

rows=(
  "stop -> STOPPED, WM_CLOSE mode|ms|stop close|stop floor"
  "stop -> STOPPED, flag-file mode|ms|stop flag|stop floor"
  "StartService -> RUNNING|ms|start svc|start floor"
  "CPU over ${idle} s idle, client hidden|ms|cpu svc|cpu floor"
  "context switches over ${idle} s idle||switches svc|switches floor"
  "VmRSS with the client running|KiB|rss svc|rss floor"
  "ten instances: VmRSS of each|KiB|rss ten|rss floor"
  "ten instances: StartService -> RUNNING, all ten|ms|start of all ten|ten floor starts"
  "ten instances: CPU of each over ${idle} s idle|ms|cpu ten|cpu floor"
  "ten instances: context switches of each over ${idle} s idle||switches ten|switches floor"
  "ten instances: /status /all /json against one /status (goal: at most 2x)|ms|status all ten|status one"
  "window's slowest answer, advanced save|ms|save ping svc|-"
)
echo
echo "Medians (ranges) over $cycles cycles; Service1C against the floor:"
for r in "${rows[@]}"; do
  IFS='|' read -r label unit ours floor <<<"$r"
  "$FIGURES" compare "$FIGS" "$label" "$unit" "$ours" "$floor"
done
echo "  context switches a second, idle:  $("$FIGURES" rate "$FIGS" "switches svc" "$idle")" \
  "(floor $("$FIGURES" rate "$FIGS" "switches floor" "$idle"));" \
  "by thread, last cycle (name:switches): $by_thread"
shown_stat="$("$FIGURES" stat "$FIGS" "shown svc")"
echo "  a box the client shows, logged after: $(field median "$shown_stat") ms" \
  "($(field min "$shown_stat")-$(field max "$shown_stat"), $(field n "$shown_stat") boxes; the floor watches no windows)"
first_stat="$("$FIGURES" stat "$FIGS" "shown first svc")"
echo "  a box before the main window, logged after: $(field median "$first_stat") ms" \
  "($(field min "$first_stat")-$(field max "$first_stat"), $(field n "$first_stat") boxes)"
picture_stat="$("$FIGURES" stat "$FIGS" "picture svc")"
echo "  a window's picture (printed, PNG, written): $(field median "$picture_stat") ms" \
  "($(field min "$picture_stat")-$(field max "$picture_stat"), $(field n "$picture_stat") pictures;" \
  "none is taken while no window is shown: see the idle rows)"
echo "  (starts: $(field n "$("$FIGURES" stat "$FIGS" "start svc")") of Service1C over both modes; the flag-file stop includes the"
echo "   stand-in's own 100 ms polling for the flag; CPU is the service's whole Unix process, Wine's"
echo "   own work in it included)"

echo
echo "Executables (as built; stripped as in the release package):"
tmp="$(mktemp)"
for exe in service/Service.exe settings/Configurator.exe tests/floor/FloorService.exe; do
  f="$build/$exe"
  x86_64-w64-mingw32-strip -o "$tmp" "$f"
  printf '  %-18s %8d bytes (%d stripped)\n' "$(basename "$exe")" "$(stat -c %s "$f")" "$(stat -c %s "$tmp")"
done
rm -f "$tmp"
