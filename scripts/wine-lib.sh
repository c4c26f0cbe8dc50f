# The Wine toolbox, sourced by tests/wine-run.sh, scripts/test.sh, demo.sh,
# soak.sh, bench.sh and screenshot.sh: one recipe for a prefix, made once as
# a template and handed out as hard-linked copies; an X display per prefix;
# the one reader of the service's day logs;
# everything ended by PID or by `wineserver -k` of the prefix it belongs to
# (other people run Wine on the same machine).
#
# Every Wine call here closes fd 9: wine-run.sh holds its locks there, and a
# wineserver that inherited one would hold the lock for as long as it lives.

# The environment of every Wine process of ours. Services inherit the first
# process's environment: the Russian locale gives them code page 1251, as on
# a Russian Windows.
wine_env() {
  export WINEARCH=win64 WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
  export LANG=ru_RU.UTF-8
}

# wine_template DIR: makes the template prefix once; a second caller waits
# for the first (DIR.lock). Says so while it works: it takes half a minute.
wine_template() {
  local t="$1"
  [ -f "$t/.ready" ] && return 0
  mkdir -p "$(dirname "$t")"
  (
    flock 9
    [ -f "$t/.ready" ] && exit 0
    echo "wine: making the prefix template $t (once, about half a minute)..." >&2
    rm -rf "$t"
    WINEPREFIX="$t" wineboot -i </dev/null >/dev/null 2>&1 9>&-
    mkdir -p "$t/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$t/drive_c/windows/Fonts/" 2>/dev/null || true
    # Hiding a window under a bare X server takes seconds unless Wine manages it itself.
    WINEPREFIX="$t" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 9>&-
    # A crash must fail a test or show in the figures, not wait at a dialog.
    WINEPREFIX="$t" wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 9>&-
    WINEPREFIX="$t" wineserver -k >/dev/null 2>&1 9>&- || true
    touch "$t/.ready"
    echo "wine: template ready" >&2
  ) 9>"$t.lock"
}

# wine_prefix TEMPLATE PREFIX: a fresh prefix of hard links to the template
# (a prefix is ~0.7 GB). Wine replaces the registry files when it saves them
# and our programs only add files, so sharing the rest is safe; the registry
# files are copied all the same.
wine_prefix() {
  local t="$1" p="$2" f
  rm -rf "$p" "$p.tmp"
  mkdir -p "$(dirname "$p")"
  cp -al "$t" "$p.tmp"
  for f in "$t"/*.reg; do cp --remove-destination "$f" "$p.tmp/"; done
  rm -f "$p.tmp/.ready"
  mv "$p.tmp" "$p"
}

# xvfb_start DIR: an X display of our own, its PID in DIR/.xvfb and its
# number in DIR/.display; sets DISPLAY. Xvfb picks a free number itself.
xvfb_start() {
  local d="$1"
  rm -f "$d/.display"
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp \
    </dev/null >/dev/null 2>&1 5>"$d/.display" 9>&- &
  echo $! >"$d/.xvfb"
  for _ in $(seq 100); do [ -s "$d/.display" ] && break; sleep 0.1; done
  [ -s "$d/.display" ] || { echo "wine: Xvfb did not start for $d" >&2; return 1; }
  export DISPLAY=":$(tr -d '[:space:]' <"$d/.display")"
}

# xvfb_pid DIR: the PID of DIR's display while it still runs (an id can be reused).
xvfb_pid() {
  local x
  x="$(cat "$1/.xvfb" 2>/dev/null || true)"
  [ -n "$x" ] && [ "$(cat "/proc/$x/comm" 2>/dev/null)" = Xvfb ] && echo "$x"
  return 0
}

# xvfb_end DIR: ends DIR's display, by PID.
xvfb_end() {
  local x
  x="$(xvfb_pid "$1")"
  [ -z "$x" ] || kill "$x" 2>/dev/null || true
  rm -f "$1/.xvfb" "$1/.display"
}

# wine_up: brings $WINEPREFIX's server up. The first Wine process of a prefix
# hands its stdio to services.exe and every service started later: it gets
# /dev/null, so that no pipe a reader waits on stays open.
wine_up() {
  wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 9>&-
}

# prefix_claim PREFIX: makes PREFIX this run's own until the script ends (a
# lock on PREFIX.lock, fd 9, which every Wine call here closes). A second run
# that would take the same prefix is refused (exit 2) before it touches it:
# it would remove the first run's prefix under its feet.
prefix_claim() {
  mkdir -p "$(dirname "$1")"
  exec 9>>"$1.lock"
  flock -n 9 || { echo "wine: $1 is in use by another run; wait for it to end" >&2; exit 2; }
}

# wine_down PREFIX: ends every Wine process of that prefix, and nothing else.
wine_down() {
  WINEPREFIX="$1" wineserver -k >/dev/null 2>&1 9>&- || true
}

# day_log_folder: where the service of $WINEPREFIX writes its day logs (its
# account's temporary folder: under Wine the Unix user's).
day_log_folder() { echo "$WINEPREFIX/drive_c/users/$(id -un)/Temp/!1C Log Files"; }
# day_log_text [FOLDER]: the day logs (of FOLDER, by default the default
# service's) as UTF-8 lines, oldest day first.
day_log_text() {
  local f
  for f in "${1:-$(day_log_folder)}"/*_1CVantrelService_Log.txt; do
    [ -f "$f" ] && iconv -f UTF-16LE -t UTF-8 "$f" | tr -d '\r'
  done
  return 0
}

# win ARGS...: a Wine program whose output we read (never a prefix's first
# process, see wine_up), carriage returns removed.
win() { wine "$@" </dev/null 2>/dev/null 9>&- | tr -d '\r'; }
# win_said ARGS...: the same with what it wrote on stderr too, for a failure's message.
win_said() { wine "$@" </dev/null 2>&1 9>&- | tr -d '\r'; }
