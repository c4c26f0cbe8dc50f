#!/bin/bash
# The one command that sets up, builds and runs every test under Wine.
# Windows of the tests appear on a private Xvfb display started here.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

export LANG=ru_RU.UTF-8
export SERVICE1C_WINE_ROOT="$build/wine"
mkdir -p "$SERVICE1C_WINE_ROOT"
rm -f "$SERVICE1C_WINE_ROOT"/*/.up

# A display of our own, ended by its PID.
display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"

cleanup() {
  for p in "$SERVICE1C_WINE_ROOT"/*/; do
    if [ -f "$p/.up" ]; then
      WINEPREFIX="$p" wineserver -k >/dev/null 2>&1 || true
      rm -f "$p/.up"
    fi
  done
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

set +e
ctest --test-dir "$build" -j "${TEST_JOBS:-6}" --output-on-failure "$@"
rc=$?
set -e
exit $rc
