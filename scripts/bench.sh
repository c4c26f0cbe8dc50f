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
# The programs run stripped, as the release package ships them, and a logon
# is stored, so that the password is decrypted at every start as on a server.
# Builds first (set SOAK_NO_BUILD=1 to use the build as it is).
set -euo pipefail
# Figures with a decimal point whatever the locale (the prefix runs under ru_RU).
awk() { LC_ALL=C command awk "$@"; }
sort() { LC_ALL=C command sort "$@"; }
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

[ -n "${SOAK_NO_BUILD:-}" ] || { "$root/scripts/setup.sh"; "$root/scripts/build.sh" >/dev/null; }
source "$root/scripts/wine-prefix.sh"
prefix_up "$build/bench-wine"
standin

FLOOR=Service1CFloor
x86_64-w64-mingw32-strip "$APP/Service.exe"
x86_64-w64-mingw32-strip -o "$WINEPREFIX/drive_c/tools/FloorService.exe" "$build/tests/floor/FloorService.exe"
win sc create "$FLOOR" binPath= "C:\\tools\\FloorService.exe $FLOOR C:\\1C\\1cv8.exe ENTERPRISE" >/dev/null
[ "$(field state "$(probe --service "$FLOOR" state)")" = 1 ] || { echo "the floor did not install" >&2; exit 1; }
printf 'bench\n' | wine 'C:\Service1C\Service.exe' /logon ServiceAdmin >/dev/null 2>&1 ||
  { echo "the logon could not be stored" >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "-"}'; }
range() { printf '%s\n' "$@" | sort -g | awk 'NR==1 {lo=$1} {hi=$1} END {print lo "-" hi}'; }
pause() { sleep "0.$(printf '%03d' $((RANDOM % 1000)))"; }

# CPU milliseconds and context switches of a Unix process, over its threads.
sched() {
  awk '/^se.sum_exec_runtime/ {ms += $3} /^nr_switches/ {n += $3} END {printf "%.3f %d\n", ms, n}' \
    "/proc/$1"/task/*/sched 2>/dev/null
}
# "<tid> <switches> <comm>" for every thread of a Unix process.
thread_switches() {
  local t
  for t in /proc/"$1"/task/*; do
    echo "${t##*/} $(awk '/^nr_switches/ {print $3}' "$t/sched" 2>/dev/null) $(cat "$t/comm" 2>/dev/null)"
  done
}
rss_kb() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$1/status"; }

# Figures, one list per name: "<figure> <who>".
declare -A fig
add() { fig["$1 $2"]+="$3 "; }

# up WHO MODE...: start and wait for the client's window (hidden for ours).
up() {
  local who="$1" out
  if [ "$who" = floor ]; then out="$(probe --service "$FLOOR" up 30000 any)"
  else out="$(probe up 30000 hidden)"; fi || { echo "  $who: start failed: $out" >&2; return 1; }
  add start "$2" "$(field running_ms "$out")"
}
down() {
  local who="$1" out
  pause
  if [ "$who" = floor ]; then out="$(probe --service "$FLOOR" stop 60000)"
  else out="$(probe stop 60000)"; fi || { echo "  $who: stop failed: $out" >&2; return 1; }
  add stop "$2" "$(field ms "$out")"
}

one_cycle() {
  local n="$1" fp sp f0 s0 f1 s1 t0 t1
  write_ini 1 60
  up floor floor
  up svc svc
  fp="$(unix_pid_of 'C:\tools\FloorService.exe')"
  sp="$(unix_pid_of 'C:\Service1C\Service.exe')"
  sleep 2
  f0="$(sched "$fp")"; s0="$(sched "$sp")"; t0="$(thread_switches "$sp")"
  sleep "$idle"
  f1="$(sched "$fp")"; s1="$(sched "$sp")"; t1="$(thread_switches "$sp")"
  # Who wakes up: the last cycle's switches of each thread of Service1C.
  by_thread="$(LC_ALL=C join <(sort <<<"$t0") <(sort <<<"$t1") | awk '{printf "%s %s:%d", sep, $3, $4 - $2; sep = ","}')"
  add cpu floor "$(awk -v a="$f0" -v b="$f1" 'BEGIN {split(a, x); split(b, y); printf "%.3f", y[1] - x[1]}')"
  add cpu svc "$(awk -v a="$s0" -v b="$s1" 'BEGIN {split(a, x); split(b, y); printf "%.3f", y[1] - x[1]}')"
  add switches floor "$((${f1#* } - ${f0#* }))"
  add switches svc "$((${s1#* } - ${s0#* }))"
  add rss floor "$(rss_kb "$fp")"
  add rss svc "$(rss_kb "$sp")"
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
fig=()
by_thread=""
for i in $(seq "$cycles"); do
  one_cycle "$i"
  echo "  cycle $i of $cycles done"
done

# row LABEL UNIT OURS FLOOR: medians (ranges) and the ratio of the medians.
row() {
  # shellcheck disable=SC2086
  local ours=(${fig[$3]}) floor=(${fig[$4]}) mo mf
  mo="$(median "${ours[@]}")"; mf="$(median "${floor[@]}")"
  printf '  %-34s %10s %-4s (%s)   floor %8s %-4s (%s)   ratio %s\n' "$1" "$mo" "$2" "$(range "${ours[@]}")" \
    "$mf" "$2" "$(range "${floor[@]}")" \
    "$(awk -v o="$mo" -v f="$mf" 'BEGIN {if (f > 0) printf "%.2f", o / f; else print "-"}')"
}
echo
echo "Medians (ranges) over $cycles cycles; Service1C against the floor:"
row "stop -> STOPPED, WM_CLOSE mode" ms "stop close" "stop floor"
row "stop -> STOPPED, flag-file mode" ms "stop flag" "stop floor"
row "StartService -> RUNNING" ms "start svc" "start floor"
row "CPU over ${idle} s idle, client hidden" ms "cpu svc" "cpu floor"
row "context switches over ${idle} s idle" "" "switches svc" "switches floor"
row "VmRSS with the client running" KiB "rss svc" "rss floor"
echo "  context switches a second, idle:  $(median ${fig[switches svc]} | awk -v s="$idle" '{printf "%.1f", $1 / s}')" \
  "(floor $(median ${fig[switches floor]} | awk -v s="$idle" '{printf "%.1f", $1 / s}'));" \
  "by thread, last cycle (name:switches):$by_thread"
echo "  (starts: $(wc -w <<<"${fig[start svc]}") of Service1C over both modes; the flag-file stop includes the"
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
