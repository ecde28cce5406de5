#!/usr/bin/env bash
# install-runner.exe under Wine, checked from the Linux side: a complete English run on
# a package file, a complete Russian run and a cancelled run on a setup.exe, and a failed
# run on a truncated package. Links are read with lnkinfo, values with `reg query`.
# Usage: runner_wine_test.sh INSTALL_RUNNER_EXE ENGINE_TEST_PACKAGE_EXE
set -uo pipefail
runner=$1
maker=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/wine-env.sh"
"$here/../../scripts/wineprefix.sh"

id="instkit-runner-test-$$"
root="$WINEPREFIX/drive_c/$id"
win="C:\\$id"
key="HKCU\\Software\\$id"
failures=0

cleanup() {
  rm -rf "$root"
  wine reg delete "$key" /f >/dev/null 2>&1 || true
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs the runner; sets rc and last (the last output line, without CR).
run() {
  local out
  out=$(wine "$runner" "$@" 2>"$root/stderr.txt")
  rc=$?
  last=$(printf '%s\n' "$out" | tr -d '\r' | tail -n 1)
}

# lnkinfo FIELD of a link: "Local path" or "Working directory".
link_field() {
  lnkinfo "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^\t$2[[:space:]]*: //p" | head -n 1
}

check_link() {  # link-file target working-dir
  [[ -f $1 ]] || { fail "no link $1"; return; }
  local target dir
  target=$(link_field "$1" "Local path")
  dir=$(link_field "$1" "Working directory")
  [[ $target == "$2" ]] || fail "$1: target '$target', expected '$2'"
  [[ $dir == "$3" ]] || fail "$1: working directory '$dir', expected '$3'"
}

# `reg query` prints "    NAME    TYPE    DATA".
check_value() {  # key name type data
  local line
  line=$(wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | grep -E "^ +$2 +REG_" | head -n 1)
  [[ $line =~ ^\ +$2\ +$3\ +(.*)$ ]] || { fail "$1 $2: '$line', expected type $3"; return; }
  [[ ${BASH_REMATCH[1]} == "$4" ]] || fail "$1 $2: data '${BASH_REMATCH[1]}', expected '$4'"
}

key_exists() { wine reg query "$1" >/dev/null 2>&1; }

mkdir -p "$root"
wine "$maker" "$win" "$id" || { echo "FAIL: cannot make the test package" >&2; exit 1; }

# 1. A complete English run on the package file; the folder is given without its
#    trailing backslash.
run "$win\\full.pkg" --folder "$win\\App" --name "Jane Doe" --org "Acme" --lang en
[[ $rc == 0 && $last == "result: Done" ]] || fail "full run: rc $rc, '$last': $(cat "$root/stderr.txt")"
diff -r "$root/expected" "$root/App" -x '*.lnk' -x Uninstall.udf >&2 || fail "installed files differ"
[[ -s $root/App/Uninstall.udf ]] || fail "no Uninstall.udf"
check_link "$root/App/Tool.lnk" "$win\\App\\Docs\\Deep\\tool.exe" "$win\\App\\Docs\\Deep\\"
check_link "$root/App/Docs/Deep/Docs.lnk" "$win\\App\\Docs\\" "$win\\App\\Docs\\"
check_value "$key" User REG_SZ "Jane Doe"
check_value "$key" Org REG_SZ "Acme"
check_value "$key" Folder REG_SZ "$win\\App\\"
check_value "$key" Tool REG_SZ "$win\\App\\Docs\\Deep\\tool.exe"
check_value "$key" Number REG_DWORD "0xa1b2c3d4"
# Day: whole days from 30 December 1899 (25569 days before 1 January 1970) to today.
today=$(( $(date -u -d "$(date +%F)" +%s) / 86400 + 25569 ))
check_value "$key" Day REG_DWORD "$(printf '0x%x' "$today")"
cleanup
mkdir -p "$root"
wine "$maker" "$win" "$id" >/dev/null || exit 1

# 2. A complete Russian run on setup.exe (its "InstallData" resource).
run "$win\\setup.exe" --folder "$win\\App\\" --name "Иван" --org "" --lang ru
[[ $rc == 0 && $last == "result: Done" ]] || fail "Russian run: rc $rc, '$last': $(cat "$root/stderr.txt")"
check_link "$root/App/Инструмент.lnk" "$win\\App\\Docs\\Deep\\tool.exe" "$win\\App\\Docs\\Deep\\"
check_link "$root/App/Docs/Deep/Документы.lnk" "$win\\App\\Docs\\" "$win\\App\\Docs\\"
[[ ! -e $root/App/Tool.lnk ]] || fail "English link in a Russian run"
wine reg delete "$key" /f >/dev/null 2>&1
rm -rf "$root/App"

# 3. Cancelled after the second file (item 4 of 17): everything is rolled back.
run "$win\\setup.exe" --folder "$win\\App" --name "Jane" --org "Acme" --lang en --cancel-after 4
[[ $rc == 2 && $last == "result: Canceled" ]] || fail "cancelled run: rc $rc, '$last'"
[[ ! -e $root/App ]] || fail "cancelled run left $(find "$root/App")"
key_exists "$key" && fail "cancelled run left $key"

# 4. Cancelled after the last shortcut: still rolled back, no log file.
run "$win\\full.pkg" --folder "$win\\App" --name "Jane" --org "Acme" --lang en --cancel-after 17
[[ $rc == 2 && $last == "result: Canceled" ]] || fail "cancel after the last item: rc $rc, '$last'"
[[ ! -e $root/App ]] || fail "cancel after the last item left $(find "$root/App")"
key_exists "$key" && fail "cancel after the last item left $key"

# 5. A truncated package fails and is rolled back like a cancel: nothing stays.
run "$win\\truncated.pkg" --folder "$win\\App" --name "Jane" --org "Acme" --lang en
[[ $rc == 1 && $last == "result: Failed" ]] || fail "truncated run: rc $rc, '$last'"
[[ ! -e $root/App ]] || fail "the failed run left $(find "$root/App")"
key_exists "$key" && fail "the failed run left $key"

# 6. The same package in format 2 installs the same files; with a chunk damaged, the run
#    finds it when it decodes that chunk, gives everything back and ends with 4.
run "$win\\full2.pkg" --folder "$win\\App" --name "Jane Doe" --org "Acme" --lang en
[[ $rc == 0 && $last == "result: Done" ]] || fail "format 2 run: rc $rc, '$last': $(cat "$root/stderr.txt")"
diff -r "$root/expected" "$root/App" -x '*.lnk' -x Uninstall.udf >&2 || fail "format 2: installed files differ"
check_link "$root/App/Tool.lnk" "$win\\App\\Docs\\Deep\\tool.exe" "$win\\App\\Docs\\Deep\\"
check_value "$key" Tool REG_SZ "$win\\App\\Docs\\Deep\\tool.exe"
cleanup
mkdir -p "$root"
wine "$maker" "$win" "$id" >/dev/null || exit 1
run "$win\\damaged2.pkg" --folder "$win\\App" --name "Jane" --org "Acme" --lang en
[[ $rc == 4 && $last == "result: Failed" ]] || fail "damaged format 2 run: rc $rc, '$last'"
[[ ! -e $root/App ]] || fail "the damaged run left $(find "$root/App")"
key_exists "$key" && fail "the damaged run left $key"

# 7. A command line the runner cannot use.
run "$win\\full.pkg" --folder "$win\\App" --lang de
[[ $rc == 3 ]] || fail "bad --lang: rc $rc"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "runner under Wine: all checks passed"
