#!/usr/bin/env bash
# A product in two versions under Wine, built by instkit.exe with its [uninstall] table and
# installed by setup.exe /S. Version 2 drops a file, its folder and a value of version 1
# and renames a shortcut. Over version 1, in its folder and into another one, version 2
# leaves what a fresh installation of version 2 leaves (registry exports and the tree of
# drive C:), and its uninstaller brings the machine back to where it was. Version 2 that
# fails part-way over version 1 (a folder stands where its second file goes) exits 1,
# leaves version 1 whole and version 1's uninstaller still takes it all; version 1 over
# version 2 is refused with exit code 6 and changes nothing.
# Usage: upgrade_wine_test.sh INSTKIT_EXE SETUP_STUB_EXE UNINSTALL_EXE
set -uo pipefail
instkit=$1
stub=$2
uninstaller=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/wine-env.sh"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
"$here/../../scripts/wineprefix.sh"

work=$(mktemp -d)
drive="$WINEPREFIX/drive_c"
here_dir='C:\Upgrade Test\Product'
there_dir='C:\Upgrade Test\Elsewhere'
failures=0
uninstall_all() {
  local place
  for place in "Product" "Elsewhere"; do
    [[ -f "$drive/Upgrade Test/$place/uninstall.exe" ]] && wine "C:\\Upgrade Test\\$place\\uninstall.exe" /S
    wineserver -w
  done
}
cleanup() {
  uninstall_all
  rm -rf "$work" "$drive/Upgrade Test"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
source "$here/machine_snapshot.sh"
# As the demo's uninstall test takes it; Wine fills in its device classes' names at some
# later start, so they are no part of it either.
snapshot() { machine_snapshot "$1" '\\Control\\Class\\'; }
same() {  # name-a name-b what
  for part in files HKCU.txt HKLM.txt; do
    diff "$work/$1.$part" "$work/$2.$part" >&2 || fail "$3: $part differ"
  done
}

# Version N's manifest; version 1 also has the folder "old" with legacy.txt, the value
# "Legacy" (version 2: "Current") and the shortcut "Product 1" (version 2: "Product 2");
# version 2 also has notes.txt, written after app.txt.
manifest() {
  local version=$1
  mkdir -p "$work/v$version/old"
  echo "application $version" >"$work/v$version/app.txt"
  echo "legacy" >"$work/v$version/old/legacy.txt"
  {
    echo 'title = "Upgrade Test"'
    echo "default_folder = '$here_dir'"
    echo 'log_folder = "app"'
    echo '[[file]]'
    echo 'id = "app"'
    echo 'source = "app.txt"'
    echo 'folder = "app"'
    if [[ $version == 2 ]]; then
      echo "notes $version" >"$work/v$version/notes.txt"
      echo '[[file]]'
      echo 'source = "notes.txt"'
      echo 'folder = "app"'
    fi
    if [[ $version == 1 ]]; then
      echo '[[folder]]'
      echo 'id = "old"'
      echo 'parent = "app"'
      echo "path = 'old'"
      echo '[[file]]'
      echo 'source = "old/legacy.txt"'
      echo 'folder = "old"'
    fi
    echo '[[key]]'
    echo 'id = "settings"'
    echo 'parent = "HKEY_CURRENT_USER"'
    echo "path = 'Software\\Upgrade Test Vendor\\Product'"
    echo 'remove = true'
    echo '[[value]]'
    echo 'key = "settings"'
    echo "name = \"$([[ $version == 1 ]] && echo Legacy || echo Current)\""
    echo 'kind = "text"'
    echo 'text = "x"'
    echo '[[shortcut]]'
    echo 'folder = "programs"'
    echo "ru = { name = \"Product $version\", file = \"app\" }"
    echo "en = { name = \"Product $version\", file = \"app\" }"
    echo '[uninstall]'
    echo 'id = "Upgrade.Test"'
    echo 'scope = "user"'
    echo "version = \"$version.0\""
    echo 'publisher = "Upgrade Test Vendor"'
  } >"$work/v$version/m.toml"
  wine "$instkit" build "$(winpath "$work/v$version/m.toml")" -o "$(winpath "$work/setup$version.exe")" \
    --stub "$(winpath "$stub")" --uninstaller "$(winpath "$uninstaller")" >"$work/build$version.txt" 2>&1 ||
    { cat "$work/build$version.txt" >&2; echo "FAIL: version $version did not build" >&2; exit 1; }
}
manifest 1
manifest 2

run_setup() {  # version [switch...]; sets rc
  local version=$1
  shift
  wine "$work/setup$version.exe" /S "/LOG=$(winpath "$work/log$version.txt")" "$@"
  rc=$?
  wineserver -w
}

# The folder both places lie in is there before, as Program Files would be: an
# uninstaller never removes the levels of its installation folder's own path.
mkdir -p "$drive/Upgrade Test"
# So is Windows' list of a user's programs, which an uninstaller leaves in place.
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /f >/dev/null 2>&1
wineserver -w
snapshot "$work/clean"

for placement in here there; do
  dir=$here_dir
  [[ $placement == there ]] && dir=$there_dir
  # A fresh installation of version 2 where this case puts it.
  run_setup 2 "/DIR=$dir"
  [[ $rc == 0 ]] || fail "$placement: fresh version 2 exited $rc"
  snapshot "$work/fresh-$placement"
  uninstall_all
  # Version 1, then version 2 over it.
  run_setup 1
  [[ $rc == 0 ]] || fail "$placement: version 1 exited $rc"
  run_setup 2 "/DIR=$dir"
  [[ $rc == 0 ]] || { cat "$work/log2.txt" >&2; fail "$placement: version 2 over version 1 exited $rc"; }
  grep -q 'updating from version 1.0 to 2.0' "$work/log2.txt" || fail "$placement: no update line in the log"
  snapshot "$work/upgraded-$placement"
  same "fresh-$placement" "upgraded-$placement" "$placement: version 2 over version 1 against a fresh version 2"
  # Its own uninstaller takes it all.
  wine "${dir}\\uninstall.exe" /S
  rc=$?
  wineserver -w
  [[ $rc == 0 ]] || fail "$placement: the uninstaller exited $rc"
  snapshot "$work/removed-$placement"
  same clean "removed-$placement" "$placement: after the uninstall"
  uninstall_all
done

# Version 2 fails over version 1 after it has replaced app.txt: a folder stands in the
# place of notes.txt. Exit 1, the log says so, and the machine is version 1's again,
# the setting-aside of version 1's files and the earlier log included.
run_setup 1
[[ $rc == 0 ]] || fail "failed upgrade: version 1 exited $rc"
mkdir -p "$drive/Upgrade Test/Product/notes.txt"
snapshot "$work/before-failure"
contents() { (cd "$drive/Upgrade Test" && find . -type f -exec md5sum {} + | LC_ALL=C sort); }
contents >"$work/before-failure.contents"
run_setup 2
[[ $rc == 1 ]] || { cat "$work/log2.txt" >&2; fail "failed upgrade: version 2 exited $rc, expected 1"; }
grep -q 'updating from version 1.0 to 2.0' "$work/log2.txt" || fail "failed upgrade: no update line in the log"
grep -qF '] created file C:\Upgrade Test\Product\app.txt (' "$work/log2.txt" ||
  fail "failed upgrade: app.txt was not written before the failure"
grep -q '\] failed: .*notes.txt' "$work/log2.txt" || fail "failed upgrade: no failure naming notes.txt in the log"
grep -qF '] result 1 ' "$work/log2.txt" || fail "failed upgrade: no result 1 in the log"
grep -q 'removed earlier' "$work/log2.txt" && fail "failed upgrade: the log says version 1's items went"
snapshot "$work/after-failure"
same before-failure after-failure "after a failed upgrade"
# Sizes alone would not tell version 1's app.txt from version 2's.
contents | diff "$work/before-failure.contents" - >&2 || fail "failed upgrade: file contents differ"
[[ $(cat "$drive/Upgrade Test/Product/app.txt") == "application 1" ]] || fail "failed upgrade: app.txt is not version 1's"
# Without the folder in the way, version 1's own uninstaller takes it all.
rmdir "$drive/Upgrade Test/Product/notes.txt"
wine "${here_dir}\\uninstall.exe" /S
rc=$?
wineserver -w
[[ $rc == 0 ]] || fail "failed upgrade: version 1's uninstaller exited $rc"
snapshot "$work/removed-after-failure"
same clean removed-after-failure "failed upgrade: after version 1's uninstall"
uninstall_all

# Version 1 over version 2: refused, nothing changes.
run_setup 2
snapshot "$work/newer"
run_setup 1
[[ $rc == 6 ]] || fail "a downgrade exited $rc, expected 6"
grep -q 'refused: version 2.0 is installed, newer than this setup' "$work/log1.txt" || fail "no refusal in the log"
snapshot "$work/refused"
same newer refused "after a refused downgrade"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "upgrade: ok"
