#!/usr/bin/env bash
# The test command: installs what the builds need, builds the native, windows and release
# presets and runs every test tier (the release tier: the Debian package, tests/install).
# Ends with ctest's summary of each tier; exits non-zero when any test fails.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/deps.sh || exit 1
logs=build/test-logs
mkdir -p "$logs"
status=0

tier() {  # tier NAME COMMAND...
  local name=$1
  shift
  echo "== $name =="
  if ! "$@" 2>&1 | tee "$logs/$name.log"; then status=1; fi
}

build() {  # build PRESET
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j 2
}

if build native; then
  tier native ctest --preset native
else
  echo "native build failed"; status=1
fi

windows_built=0
if build windows; then
  windows_built=1
  scripts/wineprefix.sh || status=1
  # Windows tests run under Wine, two at once, each in a Wine slot of its own (a prefix and
  # an X display: tests/wine-slots.json, scripts/wine-env.sh).
  tier windows scripts/with-displays.sh 2 ctest --preset windows
else
  echo "windows build failed"; status=1
fi

# The release builder with the windows preset's stubs: its Debian package, made, unpacked
# and used to build the demo, whose setup the UI driver walks (tests/install).
if [[ $windows_built == 1 ]] && build release; then
  tier release xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset release
else
  echo "release build failed or skipped (it needs the windows build)"; status=1
fi

echo
echo "== Summary =="
for name in native windows release; do
  [[ -f "$logs/$name.log" ]] || { echo "$name: not run"; continue; }
  echo "-- $name --"
  sed -n '/tests passed\|tests failed/,$p' "$logs/$name.log"
done
exit $status
