#!/bin/bash
# Installs what building and testing need on a fresh Debian machine. Safe to
# run again: it installs only what is missing.
set -euo pipefail

packages=(cmake ninja-build mingw-w64 g++-mingw-w64-x86-64-posix wine wine64 googletest
          xvfb xauth fonts-wine locales imagemagick zip unzip wixl msitools python3 pandoc)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Tests run under a Russian locale: ANSI code page 1251, as on our users' Windows.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  echo "Generating the ru_RU.UTF-8 locale"
  sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
fi
