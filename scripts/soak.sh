#!/bin/bash
# Soak and fault run of the installed service under Wine. Prints figures; it
# is not a test and fails only when it cannot run at all.
#
#   bash scripts/soak.sh [--cycles N]      (N start-stop cycles, 200 by default)
#
# The cycles alternate the two close modes (flag file, WM_CLOSE) with the
# stand-in client, which closes at once. Then the faults, one start-stop each:
# a client that ignores the close request (a stop limit of 3 s ends it), one
# that exits at once, one that never becomes ready, the log file held open by
# another process, a missing flag folder, a garbage and an oversized
# Service.ini; then a run with RestartClient=1. Builds first (SOAK_NO_BUILD=1
# uses the build as it is); SOAK_KEEP_PREFIX=1 keeps the Wine prefix.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cycles=200
while [ $# -gt 0 ]; do
  case "$1" in
    --cycles) cycles="$2"; shift 2 ;;
    *) echo "usage: $0 [--cycles N]" >&2; exit 2 ;;
  esac
done
[ "$cycles" -ge 1 ] 2>/dev/null || { echo "--cycles wants a number >= 1" >&2; exit 2; }

source "$root/scripts/installed.sh"
installed_build
prefix_up "$build/soak-wine"
FIGS="$WINEPREFIX/figures.txt"
: >"$FIGS"

cycle_lines=(
  "---------------------Service Start-----------------------"
  "Старт 1c..."
  "---------------------Service Started---------------------"
  "Termination"
  "Ждем закрытия 1с"
  "#handle"
  "Остановка 1c..."
  "1c остановлено..."
  "----------------------Thread Tarminated------------------"
)
limit_line='процесс 1с завершается принудительно'

# clients_running: stand-ins alive right now
clients_running() { field count "$(probe procs 1cv8.exe)"; }
end_clients() {
  # Leftovers of a fault are ended so the next case starts clean; they are counted first.
  local n out; n="$(clients_running)"
  if [ "${n:-0}" -gt 0 ]; then out="$(probe kill 1cv8.exe)" || say_failed "ending the leftover clients" "$out"; fi
  echo "${n:-0}"
}

echo "Soak: $cycles start-stop cycles of Service1C under Wine (prefix $WINEPREFIX)"
standin
started=0 start_failed=0 not_hidden=0 left=0 exceeded=0 stop_failed=0
limit_s=30
for i in $(seq "$cycles"); do
  mode=$((i % 2))          # 1: flag file, 0: WM_CLOSE (odd cycles flag)
  write_ini $((1 - mode)) $limit_s
  out="$(probe hidden 30000)" || say_failed "cycle $i: start" "$out"
  if [ -z "$(field hidden_ms "$out")" ]; then
    not_hidden=$((not_hidden + 1))
    [ "$(field state "$(probe state)")" = 4 ] || { start_failed=$((start_failed + 1)); continue; }
  fi
  started=$((started + 1))
  h="$(field listed_handles "$(probe stat)")"
  [ -z "$h" ] || record handles "$h"
  out="$(probe stop 120000)" || { stop_failed=$((stop_failed + 1)); say_failed "cycle $i: stop" "$out"; }
  ms="$(field ms "$out")"
  [ "${ms:-0}" -gt $((limit_s * 1000)) ] && exceeded=$((exceeded + 1))
  if [ $mode = 1 ]; then record "stop flag" "$ms"; else record "stop close" "$ms"; fi
  wait_stopped || true
  rm -f "$BASE/wm_close"   # what the infobase's own code does with the flag
  n="$(end_clients)"; left=$((left + n))
  [ $((i % 50)) = 0 ] && echo "  ... $i cycles"
done

checked="$(day_log_text | "$FIGURES" log "$started" "${cycle_lines[@]}")"
limit_hits="$(day_log_text | grep -cF -- "$limit_line" || true)"
flag="$("$FIGURES" stat "$FIGS" "stop flag")" close="$("$FIGURES" stat "$FIGS" "stop close")"
handles="$("$FIGURES" stat "$FIGS" handles)"

echo
echo "Cycles"
echo "  cycles done:                   $started of $cycles (start failed: $start_failed, window not seen hidden: $not_hidden)"
echo "  clients left running:          $left"
echo "  log lines:                     $(field lines "$checked"), missing $(field missing "$checked"), malformed $(field malformed "$checked")"
echo "  stops over the limit (${limit_s} s):   $exceeded (stop limit reached in the log: $limit_hits; stop failed: $stop_failed)"
echo "  stop time, median / max ms:    flag file $(field median "$flag") / $(field max "$flag"), WM_CLOSE $(field median "$close") / $(field max "$close")"
echo "  service handle count:          first cycle $(sed -n 's/^handles //p' "$FIGS" | head -n 1), last cycle $(sed -n 's/^handles //p' "$FIGS" | tail -n 1), max $(field max "$handles")"
echo "    (each cycle is a new service process; counted from the system handle list while the client runs)"

# One fault: fault NAME LIMIT_S EXPECTED_STOP — runs one start-stop, prints one line.
fault() {
  local name="$1" limit="$2" before after out ms state n lines new
  before="$(day_log_text | grep -c '' || true)"
  out="$(probe start 30000)" || say_failed "$name: start" "$out"
  state="$(field state "$out")"
  sleep "${FAULT_RUN_S:-1.5}"
  [ -z "${FAULT_DURING:-}" ] || "$FAULT_DURING"
  out="$(probe stop 120000)" || say_failed "$name: stop" "$out"
  ms="$(field ms "$out")"
  wait_stopped || true
  sleep 0.3
  n="$(end_clients)"
  new="$(day_log_text | tail -n +$((before + 1)))"
  lines="$(grep -c '' <<<"$new" || true)"
  local bad; bad="$(field malformed "$("$FIGURES" log 0 <<<"$new")")"
  local over=no; [ "${ms:-999999}" -gt $(((limit + 2) * 1000)) ] && over=yes
  printf '  %-24s started=%s stop_ms=%s over_limit+2s=%s clients_left=%s log_lines=%s malformed=%s\n' \
    "$name" "$([ "$state" = 4 ] && echo yes || echo "no(state $state)")" "${ms:-?}" "$over" "$n" "$lines" "$bad"
  if [ -n "${FAULT_SHOW:-}" ]; then
    { grep -E -- "$FAULT_SHOW" <<<"$new" || echo "(no line matches: $FAULT_SHOW)"; } | sed 's/^/      log: /' | head -n 4
  fi
}

echo
echo "Faults (one start-stop each)"
standin IgnoreClose=1; write_ini 1 3
FAULT_SHOW="$limit_line" fault "ignores WM_CLOSE" 3
write_ini 0 3
FAULT_SHOW="$limit_line" fault "ignores the flag file" 3
standin ExitAfterMs=1; write_ini 0 30
FAULT_SHOW='Ждем закрытия|Tarminated' fault "exits at once" 30
standin NeverReady=1; write_ini 0 3
FAULT_SHOW="$limit_line" fault "never becomes ready" 3
standin; write_ini 0 30
log_now="$(ls "$LOGDIR"/*_1CVantrelService_Log.txt | tail -n 1)"
log_win="C:\\users\\$(id -un)\\Temp\\!1C Log Files\\$(basename "$log_now")"
# What the fault does while the service runs: another process holds the log open.
hold_log() {
  { out="$(probe hold "$log_win" 2000)" || say_failed "holding the log open" "$out"; } &
  hold_pid=$!
  sleep 0.3
}
FAULT_DURING=hold_log FAULT_SHOW='\*32\*' fault "log held open 2 s" 30
wait "${hold_pid:-}" 2>/dev/null || true
write_ini 0 30 0 'C:\NoSuchFolder'
FAULT_SHOW='^[^ ]+ : [0-9]+$|Остановка|остановлено|Tarminated' fault "missing flag folder" 30
head -c 65536 /dev/urandom >"$APP/Service.ini"
FAULT_SHOW='Старт|Запуск' fault "garbage Service.ini" 30
# About 10 MB: 20000 junk keys after the real ones, UTF-16LE as the rest of the file.
"$SCHEMA" ini "$APP/Service.ini" 'BASEPATH=C:\Base' 'BINPATH=C:\1C\1cv8.exe' WMCLOSE=0
{ printf '[Junk]\r\n'; for k in $(seq 20000); do printf 'key%d=%0250d\r\n' "$k" 0; done; } |
  iconv -f UTF-8 -t UTF-16LE >>"$APP/Service.ini"
FAULT_SHOW='Старт|Запуск' fault "oversized Service.ini ($(stat -c %s "$APP/Service.ini" | numfmt --to=iec)B)" 30

echo
echo "Restart on ([Service] RestartClient=1), a client that ends on its own after 1 s, ${RESTART_RUN_S:-25} s of service:"
standin ExitAfterMs=1000 ExitCode=7; write_ini 0 30 1
before="$(day_log_text | grep -c '' || true)"
out="$(probe start 30000)" || say_failed "restart run: start" "$out"
sleep 1
h0="$(field listed_handles "$(probe stat)")"
sleep "${RESTART_RUN_S:-25}"
h1="$(field listed_handles "$(probe stat)")"
out="$(probe stop 60000)" || say_failed "restart run: stop" "$out"
wait_stopped || true
sleep 2   # a restart after the stop would show by now
new="$(day_log_text | tail -n +$((before + 1)))"
echo "  restarts:                      $(grep -c 'Перезапуск 1c' <<<"$new" || true) (pauses: $(grep -o 'пауза [0-9]* с' <<<"$new" | sed 's/пауза //; s/ с$/ s/' | paste -sd, - | sed 's/,/, /g'))"
echo "  service handle count:          $h0 after the first launch, $h1 after the last restart"
echo "    (Wine keeps one handle in a program for every process it has created, closed handles or not:"
echo "     a bare CreateProcess/CloseHandle loop shows the same; Windows does not)"
echo "  stop:                          $(field ms "$out") ms; lines after Termination: $(sed -n '/: Termination$/,$p' <<<"$new" | grep -c 'Перезапуск\|Старт 1c' || true) restarts or launches"
echo "  clients left running:          $(end_clients)"

echo
echo "Clients still running at the end: $(clients_running)"
