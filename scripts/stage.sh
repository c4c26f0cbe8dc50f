#!/bin/bash
# Gathers what the zip and the installer package ship into one folder:
#   scripts/stage.sh <build folder> <stage folder>
# The programs without their symbols, the guide as it is and as guide.txt
# (CRLF line ends and a UTF-8 byte-order mark: Notepad on Windows Server 2016
# opens nothing else cleanly; links to its sections as plain names), the
# license, and the sample settings file in the settings window's own encoding
# (UTF-16LE with a byte-order mark, CRLF).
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

crlf() { sed -e 's/\r$//' -e 's/$/\r/' "$1"; }
cp "$root/docs/guide.md" "$stage/guide.md"
# In Notepad a link to a section reads as the section's name in quotes.
{ printf '\xEF\xBB\xBF'; sed -E 's/\[([^]]+)\]\(#[^)]*\)/«\1»/g' "$root/docs/guide.md" | crlf /dev/stdin; } \
  >"$stage/guide.txt"
crlf "$root/LICENSE" >"$stage/LICENSE.txt"
{ printf '\xFF\xFE'; "$build/tools/settings-schema" sample | crlf /dev/stdin | iconv -f UTF-8 -t UTF-16LE; } \
  >"$stage/Service.sample.ini"
