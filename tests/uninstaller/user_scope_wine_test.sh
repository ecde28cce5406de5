#!/usr/bin/env bash
# A product for the user alone under Wine, built by instkit.exe and installed by setup.exe
# /S into its default folder ({user_programs}): the setup and its uninstaller ask for no
# rights (asInvoker); against the clean machine only the user's profile and
# HKEY_CURRENT_USER change; each known place lies where Wine names it; the uninstaller gives
# the clean machine back. Then the same product for all users: refused (exit code 7, nothing
# changed) while the user's copy is there, and the user's refused while the machine's is,
# unless the manifest allows both side by side.
# Usage: user_scope_wine_test.sh INSTKIT_EXE SETUP_STUB_EXE UNINSTALL_EXE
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
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
source "$here/machine_snapshot.sh"
snapshot() { machine_snapshot "$1" '\\Control\\Class\\'; }

# Where Wine puts the user's folders, as its own environment names them.
winenv() { wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
appdata=$(winenv APPDATA)
localappdata=$(winenv LOCALAPPDATA)
programdata=$(winenv ProgramData)
programfiles=$(winenv ProgramFiles)
[[ $localappdata == C:\\* ]] || { echo "FAIL: Wine names no LOCALAPPDATA ($localappdata)" >&2; exit 1; }
unixpath() { local p=${1#C:\\}; echo "$drive/${p//\\//}"; }
profile=$(unixpath "$(winenv USERPROFILE)")

cleanup() {
  for f in "$(unixpath "$localappdata")/Programs/Scope Test/uninstall.exe" "$drive/Scope Test Machine/uninstall.exe"; do
    [[ -f $f ]] && wine "$f" /S
  done
  wineserver -w
  rm -rf "$work"
}
trap cleanup EXIT

# The product "Scope.Test" for `scope`, with a file in each place the scope may use.
manifest() {  # name scope [extra line...]
  local name=$1 scope=$2
  shift 2
  mkdir -p "$work/$name"
  echo "application" >"$work/$name/app.txt"
  {
    echo 'title = "Scope Test"'
    echo 'log_folder = "app"'
    [[ $scope == machine ]] && echo "default_folder = 'C:\\Scope Test Machine'"
    echo '[[file]]'
    echo 'id = "app"'
    echo 'source = "app.txt"'
    echo 'folder = "app"'
    local places=(user_programs appdata local_appdata)
    [[ $scope == machine ]] && places=(program_files common_appdata)
    for place in "${places[@]}"; do
      echo '[[folder]]'
      echo "id = \"in-$place\""
      echo "parent = \"$place\""
      echo "path = 'Scope Test Data'"
      echo '[[file]]'
      echo 'source = "app.txt"'
      echo "folder = \"in-$place\""
      echo "name = \"$place.txt\""
    done
    echo '[[key]]'
    echo 'id = "settings"'
    echo 'parent = "HKEY_CURRENT_USER"'
    echo "path = 'Software\\Scope Test Vendor'"
    echo 'remove = true'
    echo '[[value]]'
    echo 'key = "settings"'
    echo 'name = "Folder"'
    echo 'kind = "install_folder"'
    echo '[[shortcut]]'
    echo 'folder = "programs"'
    echo 'ru = { name = "Scope Test", file = "app" }'
    echo 'en = { name = "Scope Test", file = "app" }'
    echo '[[shortcut]]'
    echo 'folder = "desktop"'
    echo 'ru = { name = "Scope Test", file = "app" }'
    echo 'en = { name = "Scope Test", file = "app" }'
    echo '[uninstall]'
    echo 'id = "Scope.Test"'
    echo "scope = \"$scope\""
    for line in "$@"; do echo "$line"; done
    echo 'version = "1.0"'
    echo 'publisher = "Scope Test Vendor"'
  } >"$work/$name/m.toml"
  wine "$instkit" build "$(winpath "$work/$name/m.toml")" -o "$(winpath "$work/$name.exe")" \
    --stub "$(winpath "$stub")" --uninstaller "$(winpath "$uninstaller")" >"$work/build-$name.txt" 2>&1 ||
    { cat "$work/build-$name.txt" >&2; echo "FAIL: $name did not build" >&2; exit 1; }
}
manifest user user
manifest machine machine
manifest user-beside user 'side_by_side = true'

run_setup() {  # name [switch...]; sets rc
  local name=$1
  shift
  wine "$work/$name.exe" /S "/LOG=$(winpath "$work/log-$name.txt")" "$@"
  rc=$?
  wineserver -w
}
asks_no_rights() {  # file what
  grep -aq 'level="asInvoker"' "$1" || fail "$2 does not say asInvoker"
  grep -aq 'requireAdministrator' "$1" && fail "$2 asks for administrator rights"
}

# Windows' list of a user's programs is there before, as on Windows, where an uninstaller
# leaves it in place.
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /f >/dev/null 2>&1
wineserver -w
snapshot "$work/clean"
asks_no_rights "$work/user.exe" "the user's setup"

# The user's installation, silently, into its default folder.
folder="$localappdata\\Programs\\Scope Test"
run_setup user
[[ $rc == 0 ]] || { cat "$work/log-user.txt" >&2; fail "the user's setup exited $rc"; }
grep -qF "folder $folder\\" "$work/log-user.txt" || fail "the user's setup did not install into $folder"
asks_no_rights "$(unixpath "$folder")/uninstall.exe" "the installed uninstaller"
for f in "$folder\\app.txt" "$folder\\Scope Test Data\\user_programs.txt" \
  "$appdata\\Scope Test Data\\appdata.txt" "$localappdata\\Scope Test Data\\local_appdata.txt" \
  "$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\Scope Test.lnk"; do
  [[ -f $(unixpath "$f") ]] || fail "missing $f"
done
[[ -f "$profile/Desktop/Scope Test.lnk" ]] || fail "no shortcut on the user's own desktop"
grep -q 'HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Scope.Test' \
  "$work/log-user.txt" || fail "the product is not listed under HKEY_CURRENT_USER"
snapshot "$work/installed"
# Only the user's profile and HKEY_CURRENT_USER change.
diff "$work/clean.HKLM.txt" "$work/installed.HKLM.txt" >&2 || fail "HKEY_LOCAL_MACHINE changed"
rel=./${profile#"$drive"/}
outside=$(diff "$work/clean.files" "$work/installed.files" | grep '^[<>]' | cut -c3- | grep -v "^$rel/" || true)
[[ -z $outside ]] || fail "files changed outside the user's profile: $outside"
cmp -s "$work/clean.HKCU.txt" "$work/installed.HKCU.txt" && fail "HKEY_CURRENT_USER did not change"

# The same product for all users is refused while the user's copy is there.
snapshot "$work/before-refusal"
run_setup machine
[[ $rc == 7 ]] || { cat "$work/log-machine.txt" >&2; fail "the machine's setup over the user's copy exited $rc, expected 7"; }
grep -q 'refused: the product is installed for the current user' "$work/log-machine.txt" ||
  fail "no refusal of the machine's setup in its log"
snapshot "$work/after-refusal"
for part in files HKCU.txt HKLM.txt; do
  diff "$work/before-refusal.$part" "$work/after-refusal.$part" >&2 || fail "a refused setup changed $part"
done

# The uninstaller, from the log alone, gives the clean machine back.
wine "$folder\\uninstall.exe" /S
rc=$?
wineserver -w
[[ $rc == 0 ]] || fail "the user's uninstaller exited $rc"
snapshot "$work/removed"
for part in files HKCU.txt HKLM.txt; do
  diff "$work/clean.$part" "$work/removed.$part" >&2 || fail "after the uninstall: $part differ"
done

# For all users: the machine's places where Wine names them; the user's setup refused,
# unless side by side.
run_setup machine
[[ $rc == 0 ]] || { cat "$work/log-machine.txt" >&2; fail "the machine's setup exited $rc"; }
for f in "$programfiles\\Scope Test Data\\program_files.txt" "$programdata\\Scope Test Data\\common_appdata.txt"; do
  [[ -f $(unixpath "$f") ]] || fail "missing $f"
done
run_setup user
[[ $rc == 7 ]] || fail "the user's setup over the machine's copy exited $rc, expected 7"
grep -q 'refused: the product is installed for all users' "$work/log-user.txt" || fail "no refusal in the user's log"
run_setup user-beside
[[ $rc == 0 ]] || { cat "$work/log-user-beside.txt" >&2; fail "side by side, the user's setup exited $rc"; }

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "user scope: ok"
