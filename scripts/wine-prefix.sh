# Sourced by soak.sh and bench.sh: the installed system in a Wine prefix of
# the script's own, made fresh, ended by `wineserver -k` of that prefix only
# and removed. No display: the service's windows live on its own window station.
#
# Expects: root, build. Sets: WINEPREFIX, APP (C:\Service1C as a Unix path),
# CLIENT (the stand-in's folder), BASE (the infobase folder), LOGDIR.

standin_built="$build/tests/standin/1cv8.exe"
probe_built="$build/tools/svcprobe.exe"

# win ARGS...: a Wine program whose output we read. Never the prefix's first
# process (prefix_up starts that one with its stdio on /dev/null).
win() { wine "$@" </dev/null 2>/dev/null | tr -d '\r'; }
probe() { win "$WINEPREFIX/drive_c/tools/svcprobe.exe" "$@"; }
# key=value out of a probe line
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }

prefix_up() {
  export WINEPREFIX="$1" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
  # Services inherit the first process's locale: code page 1251, as on a Russian Windows.
  if locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then export LANG=ru_RU.UTF-8; fi
  rm -rf "$WINEPREFIX"
  local template="$build/wine/template"
  if [ -f "$template/.ready" ]; then
    cp -a "$template" "$WINEPREFIX"
    rm -f "$WINEPREFIX/.up"
  else
    wineboot -i </dev/null >/dev/null 2>&1
    # A crash must show in the figures, not wait at a dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
    wineserver -k >/dev/null 2>&1 || true
  fi
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
  trap prefix_down EXIT

  local c="$WINEPREFIX/drive_c"
  APP="$c/Service1C"; CLIENT="$c/1C"; BASE="$c/Base"
  LOGDIR="$c/users/$(id -un)/Temp/!1C Log Files"
  mkdir -p "$APP" "$CLIENT" "$BASE" "$c/tools"
  cp "$build/service/Service.exe" "$APP/"
  cp "$standin_built" "$CLIENT/"
  cp "$probe_built" "$c/tools/"
  : >"$CLIENT/StandIn1C.ini"
  write_ini 0 30
  win 'C:\Service1C\Service.exe' /install /silent >/dev/null
  [ "$(field state "$(probe state)")" = 1 ] || { echo "the service did not install" >&2; exit 1; }
}

# Ends everything in our prefix, then removes it (it is ~700 MB; SOAK_KEEP_PREFIX=1 keeps it).
prefix_down() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  wineserver -k >/dev/null 2>&1 || true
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

# The Unix process id of a Windows program of our prefix (cmdline starts with
# its Windows path), for what Wine's own figures leave out.
unix_pid_of() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(tr '\0' '\n' 2>/dev/null <"$p/cmdline" | head -n 1)" = "$1" ] || continue
    tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    basename "$p"
    return 0
  done
  return 1
}
# CPU time (user + system) of a Unix process in milliseconds.
unix_cpu_ms() {
  local f
  read -ra f <"/proc/$1/stat"
  # Fields 14 and 15 (after the command in parentheses, which has no blanks here).
  echo $(((f[13] + f[14]) * 1000 / $(getconf CLK_TCK)))
}
