#!/usr/bin/env bash
# The demo end to end under Wine: built by instkit.exe with its [uninstall] table,
# installed by install-runner.exe, its Add/Remove Programs key checked value by value
# (type and data), then removed by running its QuietUninstallString. The registry
# (HKCU and HKLM exports) and the file tree of drive C: (the user's %TEMP% included)
# must come out exactly as they were before the installation.
# Usage: demo_uninstall_wine_test.sh INSTKIT_EXE SETUP_STUB_EXE INSTALL_RUNNER_EXE DEMO_DIR
# (instkit.exe takes the uninstall.exe next to it)
set -uo pipefail
instkit=$1
stub=$2
runner=$3
demo=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/wine-env.sh"
# Wine's own desktop integration would mirror the demo's shortcuts into its registry
# and the Linux menus; it is no part of what is compared.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
"$here/../../scripts/wineprefix.sh"

work=$(mktemp -d)
drive="$WINEPREFIX/drive_c"
app='C:\Program Files\instkit Demo'
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\instkit.Demo'
failures=0
cleanup() {
  # A run that failed half-way must not leave the demo in the shared prefix.
  [[ -f "$drive/Program Files/instkit Demo/uninstall.exe" ]] && wine "$app\\uninstall.exe" /S && wineserver -w
  wine reg delete 'HKCU\Software\instkit Demo Vendor' /f >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
source "$here/machine_snapshot.sh"
snapshot() { machine_snapshot "$1"; }

check_value() {  # name type data
  local line
  line=$(wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | grep -E "^ +$1 +REG_" | head -n 1)
  [[ $line =~ ^\ +$1\ +$2\ +(.*)$ ]] || { fail "$1: '$line', expected type $2"; return; }
  [[ ${BASH_REMATCH[1]} == "$3" ]] || fail "$1: data '${BASH_REMATCH[1]}', expected '$3'"
}

# The demo as it ships, [uninstall] table included (a copy, so the manifest's sources
# stay beside it).
cp -r "$demo" "$work/demo"
wine "$instkit" build "$(winpath "$work/demo/demo.toml")" -o "$(winpath "$work/setup.exe")" \
  --stub "$(winpath "$stub")" >"$work/build.txt" 2>&1 ||
  { cat "$work/build.txt" >&2; echo "FAIL: the demo did not build" >&2; exit 1; }

# The demo's vendor key is shared with the vendor's other products and stays when the
# demo goes (remove = false): it is there before, as such a product would have left it.
wine reg add 'HKCU\Software\instkit Demo Vendor' /f >/dev/null 2>&1
wineserver -w
snapshot "$work/before"
out=$(wine "$runner" "$(winpath "$work/setup.exe")" --folder "$app" --name "Demo User" --org "Demo Company" \
  --lang en 2>&1 | tr -d '\r')
[[ $(tail -n 1 <<<"$out") == "result: Done" ]] || { echo "$out" >&2; fail "the demo did not install"; }

# The key, value by value.
kilobytes=$(( ($(find "$drive/Program Files/instkit Demo" -type f ! -name Uninstall.udf -printf '%s\n' |
  paste -sd+ | bc) + 1023) / 1024 ))
check_value DisplayName REG_SZ "instkit Demo"
check_value DisplayVersion REG_SZ "1.0.0"
check_value Publisher REG_SZ "instkit Demo Vendor"
check_value URLInfoAbout REG_SZ "https://example.org/instkit-demo"
check_value InstallLocation REG_SZ "$app\\"
check_value DisplayIcon REG_SZ "$app\\uninstall.exe"
check_value UninstallString REG_SZ "\"$app\\uninstall.exe\""
check_value QuietUninstallString REG_SZ "\"$app\\uninstall.exe\" /S"
check_value EstimatedSize REG_DWORD "$(printf '0x%x' "$kilobytes")"
check_value NoModify REG_DWORD 0x1
check_value NoRepair REG_DWORD 0x1
[[ -f "$drive/Program Files/instkit Demo/uninstall.exe" ]] || fail "no uninstall.exe in the installation folder"

# The quiet command as Windows would run it: the key's own text, through the shell.
quiet=$(wine reg query "$key" /v QuietUninstallString 2>/dev/null | tr -d '\r' |
  sed -n 's/^ *QuietUninstallString *REG_SZ *//p')
# "PROGRAM" ARGUMENTS: the program between the quotes, the arguments after them.
[[ $quiet =~ ^\"([^\"]+)\"\ (.*)$ ]] || fail "QuietUninstallString '$quiet' is not a quoted program and arguments"
wine "${BASH_REMATCH[1]}" ${BASH_REMATCH[2]}
rc=$?
[[ $rc == 0 ]] || fail "QuietUninstallString exited $rc"
# The temporary copy ends a moment after the installed program.
wineserver -w
snapshot "$work/after"
for part in files HKCU.txt HKLM.txt; do
  diff "$work/before.$part" "$work/after.$part" >&2 || fail "$part differ after the uninstall"
done

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "demo uninstall: ok"
