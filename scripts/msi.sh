#!/bin/bash
# Builds the installer package from staged files (scripts/stage.sh):
#   scripts/msi.sh <stage folder> <version> <output .msi>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
stage="$1"
version="$2"
mkdir -p "$(dirname "$3")"
out="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"

# The settings' properties come from the one list of keys (shared/SettingsSchema.h).
schema="${SETTINGS_SCHEMA:-${BUILD_DIR:-$root/build}/tools/settings-schema}"
[ -x "$schema" ] || { echo "msi.sh: no $schema (scripts/build.sh makes it)" >&2; exit 1; }

rm -f "$out"
# wixl takes file sources relative to where it runs, never absolute ones.
(cd "$stage" && wixl -a x64 -D Version="$version" -D StageDir=. -o "$out" "$root/installer/Service1C.wxs")
# wixl fills SecureCustomProperties with the upgrade properties alone and
# refuses a second definition: the public ones are added afterwards, so that
# they also reach the installer's service in a managed (Group Policy) install.
secure="$("$schema" properties);START"
msibuild "$out" -q "UPDATE \`Property\` SET \`Value\` = '$secure;OLDERVERSIONFOUND;NEWERVERSIONFOUND' WHERE \`Property\` = 'SecureCustomProperties'"
# The settings action passes each property to /settings.
msibuild "$out" -q "UPDATE \`CustomAction\` SET \`Target\` = '/settings $("$schema" msi-arguments)' WHERE \`Action\` = 'WriteSettings'"
# wixl takes no component conditions: the start at the end only with START=1.
msibuild "$out" -q "UPDATE \`Component\` SET \`Condition\` = 'START=\"1\"' WHERE \`Component\` = 'StartOnInstall'"
