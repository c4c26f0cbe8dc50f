#!/bin/bash
# Takes docs/configurator.png: Configurator.exe under Wine on a private Xvfb
# display, in a Wine prefix of its own (hard-linked from the tests' template), with
# a sample Service.ini. Ends only what it started: its Xvfb by PID and its
# prefix with `wineserver -k` (scripts/wine-lib.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
out="${1:-$root/docs/configurator.png}"
dpi="${SHOT_DPI:-96}"

source "$root/scripts/wine-lib.sh"
"$root/scripts/build.sh" Configurator settings-schema_tool

wine_env
export WINEPREFIX="$build/shot/prefix"
prefix_claim "$build/shot"
rm -rf "$build/shot"
wine_template "$build/wine/template"
wine_prefix "$build/wine/template" "$WINEPREFIX"
cleanup() {
  wine_down "$WINEPREFIX"
  xvfb_end "$build/shot"
  rm -rf "$build/shot"
}
trap cleanup EXIT
xvfb_start "$build/shot"

wine_up
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1

dir="$WINEPREFIX/drive_c/Service1C"
mkdir -p "$dir/Base"
cp "$build/settings/Configurator.exe" "$dir/"
: >"$dir/Base/1Cv8.1CD"
"$build/tools/settings-schema" ini "$dir/Service.ini" 'BASEPATH=C:\Service1C\Base' \
  'BINPATH=C:\Program Files\1cv8\8.3.24.1342\bin\1cv8.exe' SQL=0 WMCLOSE=0
(cd "$dir" && wine Configurator.exe </dev/null >/dev/null 2>&1 &)
sleep 4
scale() { echo $(( $1 * dpi / 96 )); }
# The window's frame starts at its designed place, 511, 117.
import -window root -crop "$(( $(scale 277) + 12 ))x$(( $(scale 335) + $(scale 30) + 12 ))+505+111" +repage "$out"
echo "$out"
