#!/usr/bin/env bash
# The two stubs' sizes against the goal for setup.exe (282,112 bytes: the stub with both
# package formats and LZMA must not grow past it), from the windows preset's build.
# bench/size.sh shows where the bytes of each program lie.
#
#   bench/stub-size.sh              # builds setup and uninstall in build/windows first
#   bench/stub-size.sh BUILD_DIR    # another windows build folder
#   INSTKIT_NO_BUILD=1 bench/stub-size.sh   # measures what is there
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build/windows}
goal=282112
if [[ -z ${INSTKIT_NO_BUILD:-} ]]; then
  [[ -f $build/build.ninja ]] || cmake --preset windows -B "$build" >/dev/null
  cmake --build "$build" --target setup uninstall -j 2 >/dev/null
fi

size_of() { stat -c %s "$1"; }
setup=$(size_of "$build/src/wizard/setup.exe")
uninstall=$(size_of "$build/src/uninstaller/uninstall.exe")
printf '%-16s %10s %10s %10s\n' program bytes goal over
printf '%-16s %10d %10d %10d\n' setup.exe "$setup" "$goal" $((setup - goal))
printf '%-16s %10d %10s %10s\n' uninstall.exe "$uninstall" - -
