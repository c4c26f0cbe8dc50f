#!/bin/bash
# The administrator's guide as the packages ship it, made by pandoc from
# docs/guide.md into a folder:
#   scripts/guide.sh <folder>
# guide.md as it is; guide.html, the page the Start menu opens (UTF-8, the
# guide's own table of contents and its links to sections working: they are
# GitHub's anchors, so the guide is read as GitHub's Markdown); guide.txt for
# Notepad: plain text, one paragraph a line so that word wrap flows it,
# headings underlined, links to sections as their names in quotes
# (scripts/guide-txt.lua), CRLF line ends and a UTF-8 byte-order mark
# (Notepad on Windows Server 2016 opens nothing else cleanly).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
guide="$root/docs/guide.md"
command -v pandoc >/dev/null || { echo "guide.sh: no pandoc (scripts/setup.sh installs it)" >&2; exit 1; }
mkdir -p "$out"

cp "$guide" "$out/guide.md"
title="$(sed -n '/^# /{s/^# //p;q}' "$guide")"
pandoc -f gfm -t html5 --standalone --metadata pagetitle="$title" --metadata lang=ru \
  -o "$out/guide.html" "$guide"
plain="$(pandoc -f gfm -t plain --wrap=none --lua-filter "$root/scripts/guide-txt.lua" "$guide")"
{ printf '\xEF\xBB\xBF'; printf '%s\n' "$plain" | sed 's/$/\r/'; } >"$out/guide.txt"
