#!/bin/bash
# Gathers what the zip and the installer package ship into one folder:
#   scripts/stage.sh <build folder> <stage folder>
# The programs without their symbols; the guide as guide.md, guide.html
# (which the Start menu opens) and guide.txt for Notepad (scripts/guide.sh);
# the license; and the sample settings file in the settings window's own
# encoding (UTF-16LE with a byte-order mark, CRLF).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
stage="$2"
mkdir -p "$stage"

# Symbols are of no use to an administrator; stripping keeps the resources
# (version information, manifest, message table).
for exe in service/Service.exe settings/Configurator.exe; do
  x86_64-w64-mingw32-strip -o "$stage/$(basename "$exe")" "$build/$exe"
done

"$root/scripts/guide.sh" "$stage"
crlf() { sed -e 's/\r$//' -e 's/$/\r/' "$1"; }
crlf "$root/LICENSE" >"$stage/LICENSE.txt"
{ printf '\xFF\xFE'; "$build/tools/settings-schema" sample | crlf /dev/stdin | iconv -f UTF-8 -t UTF-16LE; } \
  >"$stage/Service.sample.ini"
