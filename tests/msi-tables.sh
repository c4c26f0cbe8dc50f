#!/bin/bash
# The installer package's tables as Windows Installer must find them: every
# action in the script has its in-script bit and its kind (deferred, rollback,
# commit), runs as the installer's service, and every rollback comes before
# the action it undoes; the older version is removed only once this one is in
# place; the texts a user sees are Russian in code page 1251; the guide's
# shortcut opens guide.html; a secret is a hidden property, every action
# that takes one hides its target, and none goes on a command line; the
# upgrade row takes this very version too.
#   tests/msi-tables.sh <package.msi>
set -euo pipefail
msi="$1"
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }

actions="$(msiinfo export "$msi" CustomAction)"
sequence="$(msiinfo export "$msi" InstallExecuteSequence)"
type_of() { awk -F'\t' -v a="$1" '$1 == a { print $2 }' <<<"$actions"; }
seq_of() { awk -F'\t' -v a="$1" '$1 == a { print $3 }' <<<"$sequence" | tr -d '\r'; }

# Action, kind, the action it undoes or follows (rollbacks: must come before it).
while read -r action kind partner; do
  type="$(type_of "$action")"
  [ -n "$type" ] || { fail "$action is not in CustomAction"; continue; }
  case "$kind" in
    deferred) want=0x400 ;;
    rollback) want=0x500 ;;
    commit) want=0x600 ;;
  esac
  # 0x400 in the script, 0x100 rollback, 0x200 commit; 0x800 not impersonated.
  [ $((type & 0x700)) -eq $((want)) ] || fail "$action has type $type: not a $kind action"
  [ $((type & 0x800)) -ne 0 ] || fail "$action has type $type: it would run impersonated"
  s="$(seq_of "$action")"
  [ -n "$s" ] || { fail "$action is not sequenced"; continue; }
  if [ "$partner" != - ]; then
    p="$(seq_of "$partner")"
    [ -n "$p" ] && [ "$s" -lt "$p" ] || fail "$action ($s) is not before $partner (${p:-none})"
  fi
done <<'TABLE'
RegisterService deferred -
RegisterServiceRollback rollback RegisterService
WriteSettings deferred -
BackupSettings deferred WriteSettings
RestoreSettings rollback BackupSettings
DropSettingsBackup commit -
UnregisterService deferred -
UnregisterServiceRollback rollback UnregisterService
WriteHiddenSettings deferred RegisterService
SetLogon deferred StartServices
RestoreLogon rollback SetLogon
DropLogonBackup commit -
SetAccount deferred StartServices
RestoreAccount rollback SetAccount
StartServiceAgain rollback StopServices
TABLE

# Inside the transaction: after InstallInitialize, before InstallFinalize.
for action in RegisterService WriteSettings BackupSettings UnregisterService StartServiceAgain; do
  s="$(seq_of "$action")"
  [ "${s:-0}" -gt "$(seq_of InstallInitialize)" ] && [ "${s:-0}" -lt "$(seq_of InstallFinalize)" ] ||
    fail "$action ($s) is outside the transaction"
done
# The properties are checked before the install changes anything.
check="$(type_of CheckProperties)"
[ -n "$check" ] && [ "$(seq_of CheckProperties)" -lt "$(seq_of InstallInitialize)" ] &&
  [ $((check & 0x400)) -eq 0 ] || fail "CheckProperties is missing or not immediate before InstallInitialize"
# With INSTANCE, the service the package looks for, stops and starts is the
# instance's: its name is set before the search for an existing registration,
# in the interactive sequence too, and the service controls use it.
for table in InstallExecuteSequence InstallUISequence; do
  rows="$(msiinfo export "$msi" "$table")"
  at() { awk -F'\t' -v a="$1" '$1 == a { print $3 }' <<<"$rows" | tr -d '\r'; }
  [ -n "$(at SetServiceName)" ] && [ -n "$(at AppSearch)" ] && [ "$(at SetServiceName)" -lt "$(at AppSearch)" ] ||
    fail "$table: SetServiceName ($(at SetServiceName)) is not before AppSearch ($(at AppSearch))"
done
while IFS=$'\t' read -r id name _; do
  case "$id" in StopService1C | StartService1C) [ "$name" = "[SERVICENAME]" ] || fail "ServiceControl $id acts on $name" ;; esac
done < <(msiinfo export "$msi" ServiceControl | tr -d '\r')
for action in SetStartServiceAgain SetRegisterServiceRollback; do
  awk -F'\t' -v a="$action" '$1 == a && $4 == "[SERVICENAME]" { f = 1 } END { exit !f }' <<<"$actions" ||
    fail "$action does not pass the package's service"
done
[ "$(seq_of RemoveExistingProducts)" -gt "$(seq_of InstallFinalize)" ] ||
  fail "RemoveExistingProducts ($(seq_of RemoveExistingProducts)) is not after InstallFinalize"

# Russian, in code page 1251.
[ "$(msiinfo export "$msi" _ForceCodepage | tr -d '\0\r' | awk NF | tail -1 | cut -f1)" = 1251 ] || fail "the database's code page is not 1251"
# Each table read whole first: grep -q ends early, and pipefail would count msiinfo's broken pipe.
summary="$(msiinfo suminfo "$msi")"
properties="$(msiinfo export "$msi" Property)"
shortcuts="$(msiinfo export "$msi" Shortcut)"
conditions="$(msiinfo export "$msi" LaunchCondition)"
grep -q '^Template: x64;1049' <<<"$summary" || fail "the summary's language is not 1049"
grep -q "^ProductLanguage	1049" <<<"$properties" || fail "ProductLanguage is not 1049"
for text in 'Настройка Service1C' 'Руководство Service1C'; do
  grep -q "	$text	" <<<"$shortcuts" || fail "no shortcut \"$text\""
done
# The guide's shortcut opens the page, not the plain text.
[ "$(awk -F'\t' '$1 == "GuideShortcut" { print $5 }' <<<"$shortcuts")" = "[#GuideHtml]" ] ||
  fail "the guide's shortcut does not open guide.html"
grep -q 'Уже установлена более новая версия' <<<"$conditions" ||
  fail "the launch conditions' messages are not Russian"

# The secrets: hidden, with the action data that carries them; every action
# that formats one hides its target (0x2000); no command line of
# Service.exe (an executable's action, type 18) names one.
hidden="$(awk -F'\t' '$1 == "MsiHiddenProperties" { print $2 }' <<<"$properties" | tr -d '\r')"
for name in CLIENTARGUMENTS INFOBASEUSER INFOBASEPASSWORD ACCOUNTPASSWORD WriteHiddenSettings SetLogon SetAccount; do
  [[ ";$hidden;" == *";$name;"* ]] || fail "$name is not in MsiHiddenProperties"
done
while IFS=$'\t' read -r action type _ target _; do
  [[ "$target" =~ \[(CLIENTARGUMENTS|INFOBASEUSER|INFOBASEPASSWORD|ACCOUNTPASSWORD)\] ]] || continue
  [ $((type & 0x2000)) -ne 0 ] || fail "$action formats a secret and does not hide its target"
  [ $((type & 0x3f)) -ne 18 ] || fail "$action puts a secret on Service.exe's command line"
done < <(tail -n +4 <<<"$actions" | tr -d '\r')
for action in WriteHiddenSettings SetLogon SetAccount; do
  [ $(($(type_of "$action") & 0x2000)) -ne 0 ] || fail "$action does not hide its target"
done
# The record is read before the service's name is set, in both sequences.
for table in InstallExecuteSequence InstallUISequence; do
  rows="$(msiinfo export "$msi" "$table")"
  at() { awk -F'\t' -v a="$1" '$1 == a { print $3 }' <<<"$rows" | tr -d '\r'; }
  [ -n "$(at RecallInstallation)" ] && [ "$(at RecallInstallation)" -lt "$(at SetServiceName)" ] ||
    fail "$table: RecallInstallation is not before SetServiceName"
done
# msidbUpgradeAttributesVersionMaxInclusive (0x200): a rebuild of this version upgrades it.
upgrade="$(msiinfo export "$msi" Upgrade | awk -F'\t' '$7 ~ /^OLDERVERSIONFOUND/ { print $5 }')"
[ $((${upgrade:-0} & 0x300)) -eq $((0x300)) ] || fail "the upgrade row ($upgrade) does not include this version"

[ "$failed" -eq 0 ] && echo "The package's tables are as Windows Installer needs them."
exit "$failed"
