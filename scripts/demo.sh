#!/usr/bin/env bash
# The demo: builds instkit and the wizard, builds the demo installer from
# examples/demo and runs it under Wine.
#   - With a reachable X display (DISPLAY set): the wizard opens in a window there.
#   - Without one: it runs under Xvfb, the UI driver walks every page and installs,
#     and a screenshot of each page is saved; their paths are printed.
# The installer lands in build/demo/setup.exe, with the uninstaller it installs (the
# product is removed again through Windows' list of programs or
# "C:\Program Files\instkit Demo\uninstall.exe"); Wine uses the build's own prefix.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)
source scripts/wine-env.sh

scripts/deps.sh
echo "demo: building" >&2
cmake --preset native >/dev/null
cmake --build --preset native -j 2 --target instkit >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows -j 2 --target setup uninstall uidriver >/dev/null
scripts/wineprefix.sh

find_exe() { find "$1" -name "$2" -type f -not -path '*/CMakeFiles/*' | head -n 1; }
winpath() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }
instkit=$(find_exe build/native instkit)
stub=$(find_exe build/windows setup.exe)
uninstaller=$(find_exe build/windows/src/uninstaller uninstall.exe)
driver=$(find_exe build/windows uidriver.exe)
manifest=$(ls examples/demo/*.toml 2>/dev/null | head -n 1 || true)
[[ -n $instkit && -n $stub && -n $uninstaller ]] ||
  { echo "demo: instkit, setup.exe or uninstall.exe was not built" >&2; exit 1; }
[[ -n $manifest ]] || { echo "demo: no manifest in examples/demo" >&2; exit 1; }

mkdir -p build/demo
"$instkit" build "$manifest" -o build/demo/setup.exe --stub "$stub" --uninstaller "$uninstaller"
echo "demo: built build/demo/setup.exe from $manifest" >&2

if [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then
  echo "demo: starting the wizard on $DISPLAY" >&2
  exec scripts/wine-run build/demo/setup.exe
fi

echo "demo: no X display; walking the wizard under Xvfb with the UI driver" >&2
shots=build/demo/screenshots
rm -rf "$shots"
mkdir -p "$shots"
log=build/demo/walk.log
rm -f "$log"
xvfb-run -a -s "-screen 0 1024x768x24" \
  wine explorer /desktop=instkit-demo,1024x768 "$(winpath "$driver")" \
  -D "SETUP=$(winpath build/demo/setup.exe)" -s "$(winpath "$shots")" -o "$(winpath "$log")" \
  "$(winpath tests/ui/demo-walk.uis)" >/dev/null 2>&1 || true
wineserver -w || true
[[ -f $log ]] && cat "$log"
if [[ -f $log ]] && tail -n 1 "$log" | grep -qx 'RESULT PASS'; then
  echo "demo: screenshots:"
  ls -1 "$root/$shots"/*.png
  exit 0
fi
echo "demo: the walk failed; see $log and $shots" >&2
exit 1
