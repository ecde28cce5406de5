#!/usr/bin/env bash
# The Debian package as a publisher gets it: made by CPack from the release build's
# install, unpacked with dpkg-deb -x into a scratch folder (nothing is installed), its
# instkit finds its stubs in ../share/instkit and builds the demo with no --stub and no
# --uninstaller, and the setup it builds passes the demo walk of scripts/demo.sh
# (tests/ui/demo-walk.uis) under Wine, through its window, to a finished installation
# with the uninstaller in place.
#   deb_package_test.sh BUILD_DIR CPACK UIDRIVER.EXE
# Exits 77 (skipped) without an X display (run under xvfb-run -a, as scripts/test.sh does).
set -euo pipefail
build=$(realpath "$1") cpack=$2 driver=$3
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$build/deb-package-test
rm -rf "$scratch"
mkdir -p "$scratch"
fail() { echo "deb_package: $*" >&2; exit 1; }

cpack_out=$scratch/cpack
"$cpack" --config "$build/CPackConfig.cmake" -B "$cpack_out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
debs=("$cpack_out"/instkit_*_amd64.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "no single instkit_*_amd64.deb in $cpack_out"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
[[ $(basename "$deb") == "instkit_${version}_amd64.deb" ]] || fail "$(basename "$deb") is not named by its version $version"
echo "deb_package: $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

unpacked=$scratch/unpacked
dpkg-deb -x "$deb" "$unpacked"
instkit=$unpacked/usr/bin/instkit
share=$unpacked/usr/share/instkit
for f in "$instkit" "$share/setup.exe" "$share/uninstall.exe"; do
  [[ -f $f ]] || fail "the package holds no ${f#"$unpacked"}"
done

# Its stubs, found beside it in ../share/instkit, of its own version.
env -u INSTKIT_STUBS "$instkit" --version | tee "$scratch/version.txt" || fail "instkit --version failed"
expected="instkit $version
setup.exe $version $share/setup.exe
uninstall.exe $version $share/uninstall.exe"
[[ $(cat "$scratch/version.txt") == "$expected" ]] || fail "instkit --version should print:
$expected"

# The demo, built with no --stub and no --uninstaller, from a folder of its own.
setup=$scratch/demo-setup.exe
(cd "$scratch" && env -u INSTKIT_STUBS "$instkit" build "$root/examples/demo/demo.toml" -o "$setup") ||
  fail "instkit build of the demo failed"
"$instkit" verify "$setup"

if [[ -z ${DISPLAY:-} ]] || ! xdpyinfo >/dev/null 2>&1; then
  echo "deb_package: no X display for the walk; run under xvfb-run -a (scripts/test.sh does)" >&2
  exit 77
fi
[[ -f $driver ]] || fail "no UI driver at $driver: build the windows preset first"

# A prefix of the walk's own, so that the installed demo stays out of the build's prefix.
source "$root/tests/ui/ui-env.sh" --work "$scratch" --driver "$driver"
prefix=$(ui_prefix 96) || fail "cannot prepare the Wine prefix"
log=$scratch/walk.log
mkdir -p "$scratch/shots"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
WINEPREFIX=$prefix LC_ALL=C.UTF-8 timeout 300 wine explorer /desktop=instkit-deb,1024x768 "$(winpath "$driver")" \
  -D "SETUP=$(winpath "$setup")" -s "$(winpath "$scratch/shots")" -o "$(winpath "$log")" \
  "$(winpath "$root/tests/ui/demo-walk.uis")" >/dev/null 2>&1 || true
WINEPREFIX=$prefix timeout 30 wineserver -w || true
[[ -f $log ]] && cat "$log"
[[ -f $log ]] && tail -n 1 "$log" | grep -qx 'RESULT PASS' || fail "the demo walk did not pass; see $log and $scratch/shots"

# The package's uninstaller went in with the demo.
installed="$prefix/drive_c/Program Files/instkit Demo"
[[ -f "$installed/uninstall.exe" && -f "$installed/Uninstall.udf" ]] ||
  fail "the demo's uninstaller or its log is missing from $installed"
echo "deb_package: PASS"
