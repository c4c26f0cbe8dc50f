#!/bin/bash
# Builds the installer package from staged files (scripts/stage.sh) and the
# package's custom action DLL (installer/*.cpp, built into
# <build>/installer/PackageActions.dll):
#   scripts/msi.sh <stage folder> <version> <output .msi> <PackageActions.dll>
# wixl writes most of the package; what it cannot write is patched into the
# tables afterwards, one function per table.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
stage="$(cd "$1" && pwd)"
version="$2"
mkdir -p "$(dirname "$3")"
out="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"
actions_dll="$(cd "$(dirname "$4")" && pwd)/$(basename "$4")"

sql() { msibuild "$out" -q "$1"; }
schema="${SETTINGS_SCHEMA:-${BUILD_DIR:-$root/build}/tools/settings-schema}"
[ -x "$schema" ] || { echo "msi.sh: no $schema (scripts/build.sh makes it)" >&2; exit 1; }

# wixl takes file sources relative to where it runs, never absolute ones: it
# runs in a folder of its own that holds the stage and the DLL.
build_package() {
  local work
  work="$(mktemp -d)"
  ln -s "$stage" "$work/stage"
  # Stripped, as the programs ship.
  x86_64-w64-mingw32-strip -o "$work/PackageActions.dll" "$actions_dll"
  rm -f "$out"
  (cd "$work" && wixl -a x64 -D Version="$version" -D StageDir=stage -D ActionsDll=PackageActions.dll \
    -o "$out" "$root/installer/Service1C.wxs")
  rm -rf "$work"
}

# wixl fills SecureCustomProperties with the upgrade properties alone and
# refuses a second definition: the public ones are added afterwards, so that
# they also reach the installer's service in a managed (Group Policy) install.
# The settings' properties come from the one list of keys (shared/SettingsSchema.h).
patch_secure_properties() {
  local secure
  secure="$("$schema" properties);INSTANCE;START;INFOBASEUSER;INFOBASEPASSWORD;ACCOUNT;ACCOUNTPASSWORD"
  sql "UPDATE \`Property\` SET \`Value\` = '$secure;OLDERVERSIONFOUND;NEWERVERSIONFOUND' WHERE \`Property\` = 'SecureCustomProperties'"
}

# The properties that may hold a secret, and the action data that carries
# them, are hidden: the installer's log shows none of their values.
patch_hidden_properties() {
  local hidden
  hidden="$("$schema" hidden-properties);INFOBASEUSER;INFOBASEPASSWORD;ACCOUNTPASSWORD;WriteHiddenSettings;SetLogon;SetAccount"
  sql "INSERT INTO \`Property\` (\`Property\`, \`Value\`) VALUES ('MsiHiddenProperties', '$hidden')"
}

# The settings action passes each property that is not hidden to /settings;
# the hidden ones go to the DLL's WriteHiddenSettings as its action data.
patch_settings_action() {
  sql "UPDATE \`CustomAction\` SET \`Target\` = '/settings [INSTANCESWITCH] $("$schema" msi-arguments)' WHERE \`Action\` = 'WriteSettings'"
  sql "UPDATE \`CustomAction\` SET \`Target\` = '[INSTANCE]\"[INSTALLFOLDER]\"[$("$schema" hidden-properties)]' WHERE \`Action\` = 'SetWriteHiddenSettings'"
}

# wixl drops IncludeMaximum: the upgrade row takes this very version too
# (0x100 minimum inclusive, 0x200 maximum inclusive), so a rebuild of the
# same version replaces the installed one.
patch_upgrade() {
  local code min max attributes
  read -r code min max attributes < <(msiinfo export "$out" Upgrade |
    awk -F'\t' '$7 ~ /^OLDERVERSIONFOUND/ { print $1, $2, $3, $5 }')
  [ -n "${attributes:-}" ] || { echo "msi.sh: no upgrade row" >&2; exit 1; }
  # The attributes are part of the row's key: the row is written anew.
  sql "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'OLDERVERSIONFOUND'"
  sql "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMin\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('$code', '$min', '$max', $((attributes | 0x200)), 'OLDERVERSIONFOUND')"
}

# wixl takes no component conditions: the start at the end only with START=1.
patch_component_conditions() {
  sql "UPDATE \`Component\` SET \`Condition\` = 'START=\"1\"' WHERE \`Component\` = 'StartOnInstall'"
}

# wixl drops Execute="rollback" and "commit": it writes such an action as an
# immediate one. Each gets its in-script bit (0x400) and its kind: rollback
# 0x100, commit 0x200. An action that takes a hidden property gets the
# hide-target bit (0x2000): its data never goes into the log.
patch_script_actions() {
  local action kind type
  while read -r action kind; do
    type="$(msiinfo export "$out" CustomAction | awk -F'\t' -v a="$action" '$1 == a { print $2 }')"
    [ -n "$type" ] || { echo "msi.sh: no custom action $action" >&2; exit 1; }
    case "$kind" in
      rollback) type=$((type | 0x400 | 0x100)) ;;
      commit) type=$((type | 0x400 | 0x200)) ;;
      hidden) type=$((type | 0x2000)) ;;
    esac
    sql "UPDATE \`CustomAction\` SET \`Type\` = $type WHERE \`Action\` = '$action'"
  done <<'EOF'
StartServiceAgain rollback
StartFolderServicesAgain rollback
UnregisterServiceRollback rollback
RestoreSettings rollback
RegisterServiceRollback rollback
DropSettingsBackup commit
RestoreLogon rollback
DropLogonBackup commit
SetWriteHiddenSettings hidden
WriteHiddenSettings hidden
SetSetLogon hidden
SetLogon hidden
RestoreAccount rollback
SetSetAccount hidden
SetAccount hidden
EOF
}

# The package speaks Russian where Windows Installer carries it: the
# database's code page 1251, its language 1049, and the texts a user sees
# (the Start-menu shortcuts, the launch conditions' messages), which wixl
# drops because they are not ASCII. A code page is set by importing the
# _ForceCodepage table.
patch_russian() {
  local idt
  idt="$(mktemp -d)"
  printf '\r\n\r\n1251\t_ForceCodepage\r\n' >"$idt/_ForceCodepage.idt"
  msibuild "$out" -i "$idt/_ForceCodepage.idt"
  # The summary's template names the package's language too.
  msiinfo export "$out" _SummaryInformation | sed 's/^7\tx64;1033\r\?$/7\tx64;1049/' >"$idt/_SummaryInformation.idt"
  msibuild "$out" -i "$idt/_SummaryInformation.idt"
  sql "UPDATE \`Shortcut\` SET \`Name\` = 'Настройка Service1C', \`Description\` = 'Окно настройки сервиса Service1C' WHERE \`Shortcut\` = 'ConfiguratorShortcut'"
  sql "UPDATE \`Shortcut\` SET \`Name\` = 'Руководство Service1C', \`Description\` = 'Руководство администратора Service1C' WHERE \`Shortcut\` = 'GuideShortcut'"
  sql "UPDATE \`LaunchCondition\` SET \`Description\` = 'Уже установлена более новая версия Service1C.' WHERE \`Condition\` = 'NOT NEWERVERSIONFOUND'"
  sql "UPDATE \`LaunchCondition\` SET \`Description\` = 'Сервис [SERVICENAME] уже зарегистрирован другой копией программ (из zip-архива?). Удалите его командой Service.exe /uninstall в той папке, затем установите этот пакет.' WHERE \`Condition\` = 'Installed OR OLDERVERSIONFOUND OR NOT EXISTINGSERVICE'"
  rm -rf "$idt"
}

build_package
patch_secure_properties
patch_hidden_properties
patch_settings_action
patch_upgrade
patch_component_conditions
patch_script_actions
patch_russian
