#!/usr/bin/env bash
# A silent setup under Wine makes a new installation folder outside Program Files with
# Program Files' protection and logs it; with protect_install_folder = false, or in
# Program Files, it logs no protection. Wine 8 keeps no access lists on files, so the
# log line (written once CreateProtectedFolder has made the level) stands for the ACL;
# Wine runs every process with an elevated token, so each setup here is machine-wide.
# Usage: protected_folder_wine_test.sh INSTKIT_EXE SETUP_STUB_EXE
set -uo pipefail
instkit=$1
stub=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/wine-env.sh"
"$here/../../scripts/wineprefix.sh"

id="instkit-protect-test-$$"
work=$(mktemp -d)
drive_c="$WINEPREFIX/drive_c"
failures=0
cleanup() {
  rm -rf "$work" "$drive_c/$id" "$drive_c/Program Files/$id"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

printf 'protected payload\r\n' >"$work/readme.txt"
# manifest NAME [TOP-LEVEL LINE]: a product of one file, its log beside it.
manifest() {
  cat >"$work/$1.toml" <<TOML
title = "Protected product"
default_folder = 'C:\\$id\\Default'
log_folder = "app"
$2

[[file]]
source = "readme.txt"
folder = "app"
TOML
  wine "$instkit" build "Z:$work/$1.toml" -o "Z:$work/$1.exe" --stub "Z:$stub" >/dev/null ||
    { echo "FAIL: instkit.exe build $1"; exit 1; }
}
manifest protect ""
manifest open "protect_install_folder = false"

protection="(Administrators and SYSTEM full control, Users read and execute, inherited below: as Program Files)"
# run SETUP DIR LOGNAME: the silent setup into DIR; its log's text in $log.
run() {
  wine "$work/$1.exe" /S "/DIR=$2" "/LOG=Z:$work/$3.log" >/dev/null 2>&1
  local rc=$?
  [[ $rc -eq 0 ]] || fail "$1 into $2: exit $rc"
  log=$(tr -d '\r' <"$work/$3.log")
}
# expect_installed WINDOWS-DIR UNIX-DIR LOG WHAT: the file is there and the log ends well.
expect_installed() {
  [[ -f $2/readme.txt ]] || fail "$4: no readme.txt in $1"
  [[ $3 == *"] result 0 installed"* ]] || fail "$4: no success in the log: $3"
}

# Two new levels: the top one is made protected, and only it is named.
run protect "C:\\$id\\Acme" new
expect_installed "C:\\$id\\Acme" "$drive_c/$id/Acme" "$log" "two new levels"
[[ $log == *"] protected folder C:\\$id\\ $protection"* ]] || fail "two new levels: no protection line: $log"
[[ $(grep -c '] protected ' <<<"$log") -eq 1 ]] || fail "two new levels: more than one level protected: $log"

# The top exists now: the next new level below it is the one protected.
run protect "C:\\$id\\Tool" below
expect_installed "C:\\$id\\Tool" "$drive_c/$id/Tool" "$log" "one new level"
[[ $log == *"] protected folder C:\\$id\\Tool\\ $protection"* ]] || fail "one new level: $log"

# An existing folder is left as it is.
run protect "C:\\$id\\Tool" existing
expect_installed "C:\\$id\\Tool" "$drive_c/$id/Tool" "$log" "existing folder"
[[ $log != *"] protected "* ]] || fail "existing folder: protected again: $log"

# Turned off in the manifest: the folder inherits, no line.
run open "C:\\$id\\Open\\Acme" off
expect_installed "C:\\$id\\Open\\Acme" "$drive_c/$id/Open/Acme" "$log" "key off"
[[ $log != *"] protected "* ]] || fail "key off: protected anyway: $log"

# Program Files as Wine names it (SHGetKnownFolderPath), written in another case.
run protect "c:\\PROGRAM FILES\\$id\\Acme" programfiles
expect_installed "C:\\Program Files\\$id\\Acme" "$drive_c/Program Files/$id/Acme" "$log" "Program Files"
[[ $log != *"] protected "* ]] || fail "Program Files: protected: $log"

if [[ $failures -gt 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "protected folder: the new top level protected and logged, nothing for an existing folder, the key off or Program Files"
