#!/bin/bash
# Formats the C++ sources (every tracked .cpp and .h) with .clang-format.
#   bash scripts/format.sh           rewrite the files in place
#   bash scripts/format.sh --check   change nothing; list the files that would
#                                    change and exit 1 if there are any
# Extra arguments name the files to format instead of the whole tree.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi

if ! command -v clang-format >/dev/null 2>&1; then
  echo "Installing: clang-format"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq clang-format >/dev/null
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi

if [ $check = 0 ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi

changed=0
for f in "${files[@]}"; do
  lines="$(clang-format --style=file "$f" | diff "$f" - | grep -c '^<' || true)"
  if [ "$lines" != 0 ]; then
    echo "$f: $lines lines would change"
    changed=$((changed + lines))
  fi
done
if [ $changed != 0 ]; then
  echo "format: $changed lines would change; run bash scripts/format.sh"
  exit 1
fi
echo "format: nothing to change"
