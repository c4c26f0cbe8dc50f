#!/bin/bash
# Takes docs/configurator.png: Configurator.exe under Wine on a private Xvfb
# display, in a Wine prefix of its own (a copy of the tests' template), with
# a sample Service.ini. Ends only what it started: its Xvfb by PID and its
# prefix with `wineserver -k`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
out="${1:-$root/docs/configurator.png}"
dpi="${SHOT_DPI:-96}"

"$root/scripts/build.sh"
template="$build/wine/template"
[ -f "$template/.ready" ] || { echo "no Wine template: run scripts/test.sh once" >&2; exit 1; }

export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=ru_RU.UTF-8
export WINEPREFIX="$build/shot/prefix"
rm -rf "$build/shot"
mkdir -p "$build/shot"
cp -al "$template" "$WINEPREFIX"
for f in "$template"/*.reg; do cp --remove-destination "$f" "$WINEPREFIX/"; done

display_file="$(mktemp)"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 5>"$display_file" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
rm -f "$display_file"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$build/shot"
}
trap cleanup EXIT

wineserver -p </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1

dir="$WINEPREFIX/drive_c/Service1C"
mkdir -p "$dir/Base"
cp "$build/settings/Configurator.exe" "$dir/"
: >"$dir/Base/1Cv8.1CD"
printf '[Paths]\r\nBasePath=C:\\Service1C\\Base\r\nBinPath=C:\\Program Files\\1cv8\\8.3.24.1342\\bin\\1cv8.exe\r\n[Info]\r\nSQL=0\r\nwm_close=0\r\n' >"$dir/Service.ini"
(cd "$dir" && wine Configurator.exe </dev/null >/dev/null 2>&1 &)
sleep 4
scale() { echo $(( $1 * dpi / 96 )); }
# The window's frame starts at its designed place, 511, 117.
import -window root -crop "$(( $(scale 277) + 12 ))x$(( $(scale 335) + $(scale 30) + 12 ))+505+111" +repage "$out"
echo "$out"
