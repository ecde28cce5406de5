#!/usr/bin/env bash
# A silent setup under Wine over an installed product whose program is running: the
# running program's file is renamed aside and the new one written, its earlier copy
# cannot be deleted (a running image), so its deletion is registered for the next start
# (PendingFileRenameOperations, which Wine keeps in its registry as Windows does), the
# log names the file that waits and the setup ends with 3010. Its uninstaller, run while
# the program still runs, renames the program's file aside under a name of its own,
# registers that name's deletion and ends with 3010 too. The same setup once the program
# has ended leaves nothing waiting and ends with 0.
# Both runs over the running program carry /CLOSEAPPS: Wine's Restart Manager (rstrtmgr.dll
# is a stub there) names no program even while one holds a file, so the real seam is seen
# to load it and to answer "nobody" (the log says so), and the run goes on to 3010; the
# closing itself is tested over the memory machine (tests/program/files_in_use_test.cpp).
# Usage: restart_needed_wine_test.sh INSTKIT_EXE SETUP_STUB_EXE RUNNING_PROGRAM_EXE UNINSTALL_EXE
set -uo pipefail
instkit=$1
stub=$2
program=$3
uninstaller=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/wine-env.sh"
"$here/../../scripts/wineprefix.sh"

id="instkit-restart-test-$$"
work=$(mktemp -d)
drive_c="$WINEPREFIX/drive_c"
session='HKLM\System\CurrentControlSet\Control\Session Manager'
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# The registered deletions, one a line, as `reg query` prints them ("" for none).
pending() {
  wine reg query "$session" /v PendingFileRenameOperations 2>/dev/null | tr -d '\r' |
    sed -n 's/.*PendingFileRenameOperations *REG_MULTI_SZ *//p' | sed 's/\\0/\n/g' | sed '/^$/d'
}
before=$(pending)
cleanup() {
  touch "$work/stop"
  wait 2>/dev/null
  # The prefix is the build's: the deletions this test registered go with it.
  if [[ -z $before ]]; then
    wine reg delete "$session" /v PendingFileRenameOperations /f >/dev/null 2>&1
  fi
  wine reg delete "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$id" /f >/dev/null 2>&1
  rm -rf "$work" "$drive_c/$id"
}
trap cleanup EXIT
[[ -z $before ]] || echo "note: deletions were registered before the test; they are left as they are"

cp "$program" "$work/app.exe"
cat >"$work/product.toml" <<TOML
title = "Running product"
default_folder = 'C:\\$id'
log_folder = "app"

[uninstall]
id = "$id"
scope = "user"
version = "1.0.0"
publisher = "instkit tests"

[[file]]
source = "app.exe"
folder = "app"
TOML
wine "$instkit" build "Z:$work/product.toml" -o "Z:$work/setup.exe" --stub "Z:$stub" --uninstaller "Z:$uninstaller" >/dev/null ||
  { echo "FAIL: instkit.exe build"; exit 1; }

# winecmd COMMAND: runs COMMAND and prints its exit code. A Unix exit status keeps only 8
# bits of 3010, so cmd reports the whole code.
winecmd() { wine cmd /v:on /c "$1 >NUL 2>NUL & echo !ERRORLEVEL!" | tr -d '\r'; }
# run LOGNAME [SWITCH]: the silent setup into the product's folder; its exit code in $rc,
# its log in $log.
run() {
  rc=$(winecmd "Z:$work/setup.exe /S ${2:-} /DIR=C:\\$id /LOG=Z:$work/$1.log")
  log=$(tr -d '\r' <"$work/$1.log")
}

run first
[[ $rc -eq 0 ]] || fail "first installation: exit $rc: $log"

# start NAME: the installed program runs, and holds its file until told to stop.
start() {
  wine "C:\\$id\\app.exe" "Z:$work/$1" "Z:$work/stop" >/dev/null 2>&1 &
  for _ in $(seq 1 300); do [[ -e $work/$1 ]] && break; sleep 0.1; done
  [[ -e $work/$1 ]] || { echo "FAIL: the installed program did not start"; exit 1; }
}
start started

run over /CLOSEAPPS
[[ $log == *"] files in use: none of 2 files is held by a program"* ]] ||
  fail "over the running program: the Restart Manager's answer is not logged: $log"
aside="C:\\$id\\~instkit0.tmp"
[[ $rc -eq 3010 ]] || fail "over the running program: exit $rc, not 3010: $log"
[[ $log == *"] waits for restart: file C:\\$id\\app.exe (the earlier copy, in use, is $aside, deleted at the next start)"* ]] ||
  fail "over the running program: the log does not name the file that waits: $log"
[[ $log == *"] result 3010 installed, restart needed"* ]] || fail "over the running program: result line: $log"
[[ -f $drive_c/$id/~instkit0.tmp ]] || fail "the earlier copy is not kept until the restart"
cmp -s "$work/app.exe" "$drive_c/$id/app.exe" || fail "the new app.exe is not in place"
registered=$(pending)
grep -qixF "\\??\\$aside" <<<"$registered" ||
  fail "the earlier copy's deletion is not registered for the next start: '$registered'"

# The uninstaller while the new program runs too (the earlier one runs from the copy that
# waits): the first free name is ~instkit1.tmp.
start started-again
urc=$(winecmd "C:\\$id\\uninstall.exe /S /CLOSEAPPS /LOG=Z:$work/remove.log")
ulog=$(tr -d '\r' <"$work/remove.log")
uaside="C:\\$id\\~instkit1.tmp"
[[ $urc -eq 3010 ]] || fail "uninstall beside the running program: exit $urc, not 3010: $ulog"
[[ $ulog == *"] kept file C:\\$id\\app.exe (in use: renamed as $uaside, deleted at the next start)"* ]] ||
  fail "uninstall: the log does not name the file that waits: $ulog"
[[ $ulog == *"] result 3010 removed, restart needed"* ]] || fail "uninstall: result line: $ulog"
[[ $ulog == *"] files in use: none of 1 file is held by a program"* ]] ||
  fail "uninstall: the Restart Manager's answer is not logged: $ulog"
[[ ! -e $drive_c/$id/app.exe && -f $drive_c/$id/~instkit1.tmp ]] || fail "uninstall: app.exe not renamed aside"
[[ ! -e $drive_c/$id/uninstall.exe && ! -e $drive_c/$id/Uninstall.udf ]] || fail "uninstall: the rest stays"
registered=$(pending)
grep -qixF "\\??\\$uaside" <<<"$registered" || fail "uninstall: the deletion is not registered: '$registered'"

touch "$work/stop"
wait
# Nothing runs now: the same setup deletes its earlier copy at once.
run after
[[ $rc -eq 0 ]] || fail "once the program has ended: exit $rc: $log"
[[ $log != *"] waits for restart:"* ]] || fail "once the program has ended, a file still waits: $log"
[[ $log == *"] result 0 installed"* ]] || fail "once the program has ended: result line: $log"

if [[ $failures -gt 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "restart needed: setup and uninstall over a running program end 3010, log the file that waits and register its deletion; 0 once nothing runs"
