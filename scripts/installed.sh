# Sourced by soak.sh and bench.sh: the installed system in a Wine prefix of
# the script's own (scripts/wine-lib.sh), ended by `wineserver -k` of that
# prefix only and removed. No display: the service's windows live on its own
# window station. Figures come from build/tools/figures.
#
# Expects: root, build. Sets: WINEPREFIX, APP (C:\Service1C as a Unix path),
# CLIENT (the stand-in's folder), BASE (the infobase folder), LOGDIR, FIGURES.
source "$root/scripts/wine-lib.sh"

FIGURES="$build/tools/figures"
# What soak.sh and bench.sh run: built alone, so the first figure comes soon.
installed_build() {
  [ -n "${SOAK_NO_BUILD:-}" ] && return 0
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" Service standin_1cv8 svcprobe figures_tool FloorService "$@" >/dev/null
}

probe() { win "$WINEPREFIX/drive_c/tools/svcprobe.exe" "$@"; }
# key=value out of a probe or figures line
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }

prefix_up() {
  wine_env
  export WINEPREFIX="$1"
  unset DISPLAY
  wine_template "$build/wine/template"
  wine_prefix "$build/wine/template" "$WINEPREFIX"
  wine_up
  trap prefix_down EXIT

  local c="$WINEPREFIX/drive_c"
  APP="$c/Service1C"; CLIENT="$c/1C"; BASE="$c/Base"
  LOGDIR="$c/users/$(id -un)/Temp/!1C Log Files"
  mkdir -p "$APP" "$CLIENT" "$BASE" "$c/tools"
  cp "$build/service/Service.exe" "$APP/"
  cp "$build/tests/standin/1cv8.exe" "$CLIENT/"
  cp "$build/tools/svcprobe.exe" "$c/tools/"
  : >"$CLIENT/StandIn1C.ini"
  write_ini 0 30
  win 'C:\Service1C\Service.exe' /install /silent >/dev/null
  [ "$(field state "$(probe state)")" = 1 ] || { echo "the service did not install" >&2; exit 1; }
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
  printf '[Paths]\r\nBasePath=%s\r\nBinPath=C:\\1C\\1cv8.exe\r\n[Info]\r\nSQL=0\r\nwm_close=%s\r\n[Service]\r\nStopTimeout=%s\r\nRestartClient=%s\r\n' \
    "${4:-C:\\Base}" "$1" "$2" "${3:-0}" >"$APP/Service.ini"
}

# standin KEY=VALUE...: the stand-in's control file.
standin() {
  { printf '[StandIn]\r\n'; for kv in "$@"; do printf '%s\r\n' "$kv"; done; } >"$CLIENT/StandIn1C.ini"
}

# The day's logs as UTF-8 lines, in order.
log_text() {
  local f
  for f in "$LOGDIR"/*_1CVantrelService_Log.txt; do
    [ -f "$f" ] && iconv -f UTF-16LE -t UTF-8 "$f" | tr -d '\r'
  done
}

# Waits (at most a minute) until the service reports stopped.
wait_stopped() {
  local i
  for i in $(seq 600); do
    [ "$(field state "$(probe state)")" = 1 ] && return 0
    sleep 0.1
  done
  return 1
}

# record NAME VALUE: one figure into the run's figures file ($FIGS).
record() { echo "$1 $2" >>"$FIGS"; }
