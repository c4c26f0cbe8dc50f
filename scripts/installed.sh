# Sourced by soak.sh and bench.sh: the installed system in a Wine prefix of
# the script's own (scripts/wine-lib.sh), ended by `wineserver -k` of that
# prefix only and removed. No display: the service's windows live on its own
# window station. Figures come from build/tools/figures.
#
# Expects: root, build. Sets: WINEPREFIX, APP (C:\Service1C as a Unix path),
# CLIENT (the stand-in's folder), BASE (the infobase folder), LOGDIR, FIGURES,
# SCHEMA.
source "$root/scripts/wine-lib.sh"

FIGURES="$build/tools/figures"
SCHEMA="$build/tools/settings-schema"
# What soak.sh and bench.sh run: built alone, so the first figure comes soon.
installed_build() {
  [ -n "${SOAK_NO_BUILD:-}" ] && return 0
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" Service standin_1cv8 svcprobe figures_tool FloorService settings-schema_tool "$@" >/dev/null
}

# probe ARGS...: one svcprobe command (tools/svcprobe.cpp): its line, its exit
# code. When Wine could not run it at all, the line says so with Wine's words.
probe() {
  local said out rc=0
  said="$(mktemp)"
  wine "$WINEPREFIX/drive_c/tools/svcprobe.exe" "$@" </dev/null >"$said.out" 2>"$said" 9>&- || rc=$?
  out="$(tr -d '\r' <"$said.out")"
  if [ -z "$out" ]; then
    out="error=no-probe-line call=wine code=$rc text=$(tr -s '\r\n' ' ' <"$said" | tail -c 400)"
    [ "$rc" != 0 ] || rc=1
  fi
  rm -f "$said" "$said.out"
  echo "$out"
  return "$rc"
}
# say_failed WHAT LINE: a failure on stderr, with the service's state now.
say_failed() { echo "  $1 failed: $2 (now: $(probe state || true))" >&2; }
# key=value out of a probe or figures line
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }

prefix_up() {
  wine_env
  export WINEPREFIX="$1"
  unset DISPLAY
  prefix_claim "$WINEPREFIX"
  wine_template "$build/wine/template"
  wine_prefix "$build/wine/template" "$WINEPREFIX"
  wine_up
  trap prefix_down EXIT

  local c="$WINEPREFIX/drive_c"
  APP="$c/Service1C"; CLIENT="$c/1C"; BASE="$c/Base"
  LOGDIR="$(day_log_folder)"
  mkdir -p "$APP" "$CLIENT" "$BASE" "$c/tools"
  cp "$build/service/Service.exe" "$APP/"
  cp "$build/tests/standin/1cv8.exe" "$CLIENT/"
  cp "$build/tools/svcprobe.exe" "$c/tools/"
  : >"$CLIENT/StandIn1C.ini"
  write_ini 0 30
  local out
  out="$(win_said 'C:\Service1C\Service.exe' /install /silent)" ||
    { echo "Service.exe /install /silent failed ($?): $out" >&2; exit 1; }
  out="$(probe state)" && [ "$(field state "$out")" = 1 ] ||
    { echo "the service did not install: $out" >&2; exit 1; }
}

# Ends everything in our prefix, then removes it (SOAK_KEEP_PREFIX=1 keeps it).
prefix_down() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  wine_down "$WINEPREFIX"
  # The server's last writes land before the folder goes.
  timeout 30 wineserver -w >/dev/null 2>&1 || true
  [ -n "${SOAK_KEEP_PREFIX:-}" ] || rm -rf "$WINEPREFIX"
}

# write_ini WMCLOSE STOPTIMEOUT [RESTART] [BASEPATH]
write_ini() {
  "$SCHEMA" ini "$APP/Service.ini" "BASEPATH=${4:-C:\\Base}" 'BINPATH=C:\1C\1cv8.exe' SQL=0 \
    "WMCLOSE=$1" "STOPTIMEOUT=$2" "RESTARTCLIENT=${3:-0}"
}

# standin KEY=VALUE...: the stand-in's control file.
standin() {
  { printf '[StandIn]\r\n'; for kv in "$@"; do printf '%s\r\n' "$kv"; done; } >"$CLIENT/StandIn1C.ini"
}

# Waits (at most a minute) until the service reports stopped; says so when it does not.
wait_stopped() {
  local i out
  for i in $(seq 600); do
    out="$(probe state)" && [ "$(field state "$out")" = 1 ] && return 0
    sleep 0.1
  done
  echo "  the service did not report STOPPED within a minute: $out" >&2
  return 1
}

# record NAME VALUE: one figure into the run's figures file ($FIGS).
record() { echo "$1 $2" >>"$FIGS"; }
