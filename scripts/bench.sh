#!/bin/bash
# Figures of the installed service under Wine, with the stand-in client that
# closes at once. Prints them; nothing here passes or fails.
#
#   bash scripts/bench.sh [--runs N] [--idle SECONDS]
#
#   - the median time from a stop request to STOPPED, in each close mode (N runs each, 15 by default)
#   - the median time from the start request to the client's main window hidden
#   - the idle service's peak memory, and its CPU time over an idle window
#     (60 s by default) extrapolated to an hour
#   - the size of each executable
# Builds first (set SOAK_NO_BUILD=1 to use the build as it is).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runs=15 idle=60
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --idle) idle="$2"; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--idle SECONDS]" >&2; exit 2 ;;
  esac
done

[ -n "${SOAK_NO_BUILD:-}" ] || { "$root/scripts/setup.sh"; "$root/scripts/build.sh" >/dev/null; }
source "$root/scripts/wine-prefix.sh"
prefix_up "$build/bench-wine"
standin

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "-"}'; }
range() { printf '%s\n' "$@" | sort -n | awk 'NR==1 {lo=$1} {hi=$1} END {print lo "-" hi}'; }

# One start (timed to the hidden window) and one stop (timed to STOPPED).
declare -A stop_ms
hidden_ms=()
one_run() {
  local mode="$1" out
  write_ini "$mode" 60
  out="$(probe hidden 30000)" || { echo "  start failed: $out" >&2; return 1; }
  hidden_ms+=("$(field hidden_ms "$out")")
  # The exchange thread looks at the stop request once per half-second watch
  # step: a random pause spreads the requests over the step.
  sleep "0.$(printf '%03d' $((RANDOM % 1000)))"
  out="$(probe stop 60000)" || { echo "  stop failed: $out" >&2; return 1; }
  stop_ms[$mode]+="$(field ms "$out") "
  wait_stopped
  rm -f "$BASE/wm_close"
}

echo "Bench: Service1C under Wine with the stand-in client (prefix $WINEPREFIX)"
one_run 1; one_run 0; hidden_ms=(); stop_ms=()   # warm-up, not counted
for i in $(seq "$runs"); do one_run 0; one_run 1; done
# shellcheck disable=SC2086
flag=(${stop_ms[0]}) close=(${stop_ms[1]})

echo
echo "Stop request to STOPPED, median (range) over $runs runs:"
echo "  flag file:  $(median "${flag[@]}") ms ($(range "${flag[@]}") ms)"
echo "  WM_CLOSE:   $(median "${close[@]}") ms ($(range "${close[@]}") ms)"
echo "Start request to the client's main window hidden, median (range) over $((runs * 2)) starts:"
echo "  $(median "${hidden_ms[@]}") ms ($(range "${hidden_ms[@]}") ms)"

write_ini 0 60
probe hidden 30000 >/dev/null
sleep 2
upid="$(unix_pid_of 'C:\Service1C\Service.exe')"
s0="$(probe stat)"; u0="$(unix_cpu_ms "$upid")"
sleep "$idle"
s1="$(probe stat)"; u1="$(unix_cpu_ms "$upid")"
hwm="$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$upid/status")"
probe stop 60000 >/dev/null
echo
echo "Idle service (client running hidden), measured over ${idle} s and extrapolated to an hour (x $((3600 / idle))):"
cpu=$((u1 - u0))
if [ "$cpu" -gt 0 ]; then
  echo "  CPU time:            $cpu ms in ${idle} s, about $((cpu * 3600 / idle)) ms per hour"
else
  echo "  CPU time:            0 ms in ${idle} s (below the 10 ms clock tick), so under $((10 * 3600 / idle)) ms per hour"
fi
echo "                       (user + system time of the service's Unix process, Wine's own work in it"
echo "                        included; Wine's GetProcessTimes for another process is too coarse to use)"
echo "  peak working set:    $(field peak_ws_kb "$s1") KiB, now $(field ws_kb "$s1") KiB (GetProcessMemoryInfo; under Wine"
echo "                       the Unix process's resident set, VmHWM ${hwm:-?} KiB, Wine's own libraries included)"
echo "  peak private bytes:  $(field peak_private_kb "$s1") KiB (GetProcessMemoryInfo)"
echo "  handle count:        $(field listed_handles "$s0") at the start of the window, $(field listed_handles "$s1") at its end"

echo
echo "Executables (as built; stripped as in the release package):"
tmp="$(mktemp)"
for exe in service/Service.exe settings/Configurator.exe; do
  f="$build/$exe"
  x86_64-w64-mingw32-strip -o "$tmp" "$f"
  s="$(stat -c %s "$tmp")"
  printf '  %-18s %8d bytes (%d stripped)\n' "$(basename "$exe")" "$(stat -c %s "$f")" "$s"
done
rm -f "$tmp"
