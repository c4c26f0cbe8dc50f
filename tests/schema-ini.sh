#!/bin/bash
# `settings-schema ini`, what the scripts write Service.ini with: the file the
# settings window writes (UTF-16LE with its byte-order mark, CRLF), the keys
# given and no others, each under its section in the file's order; a wrong
# pair refused with exit 2 and the file left as it was.
#   tests/schema-ini.sh <settings-schema>
set -euo pipefail
schema="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }
ini="$dir/Service.ini"

"$schema" ini "$ini" RESTARTCLIENT=1 'BASEPATH=D:\Базы\Торговля' WMCLOSE=1 'BINPATH=C:\1C\1cv8.exe' STOPTIMEOUT=60
[ "$(head -c 2 "$ini" | od -An -tx1 | tr -d ' ')" = fffe ] || fail "no UTF-16LE byte-order mark"
expected=$'[Paths]\r\nBasePath=D:\\Базы\\Торговля\r\nBinPath=C:\\1C\\1cv8.exe\r\n[Info]\r\nwm_close=1\r\n[Service]\r\nStopTimeout=60\r\nRestartClient=1\r\n'
[ "$(iconv -f UTF-16 -t UTF-8 "$ini"; echo .)" = "$expected." ] ||
  fail "the file reads: $(iconv -f UTF-16 -t UTF-8 "$ini" | cat -A)"

before="$(sha256sum <"$ini")"
refused=(
  "an unknown name|NOSUCHKEY=1"
  "a name given twice|SQL=0"
  "no value at all|WMCLOSE"
  "a line break in a value|BASEPATH=C:\\Base"$'\r\n'"BinPath=C:\\evil.exe"
  "a key name, not a property|wm_close=1"
)
for r in "${refused[@]}"; do
  what="${r%%|*}" pair="${r#*|}" rc=0
  "$schema" ini "$ini" SQL=1 "$pair" 2>/dev/null || rc=$?
  [ "$rc" = 2 ] || fail "$what: exit $rc, not 2"
  [ "$(sha256sum <"$ini")" = "$before" ] || fail "$what: the file was changed"
done
exit "$failed"
