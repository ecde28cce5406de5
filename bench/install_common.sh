# Sourced by the install benchmarks: builds what they need (a native release `instkit`
# to make the packages, the Windows install-runner.exe) and uses a Wine prefix of the
# benchmarks' own, so that its server can be kept running without touching the prefix
# the tests share.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
work=build/engine-bench
mkdir -p "$work"
export INSTKIT_WINEPREFIX="$PWD/$work/wineprefix"
source scripts/wine-env.sh

# INSTKIT_BUILDER=path packs with that builder instead (say, one built from another branch).
if [[ -z ${INSTKIT_BUILDER:-} ]]; then
  cmake -S . -B "$work/native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work/native" --target instkit -j 2 >/dev/null
fi
cmake --preset windows -B "$work/windows" >/dev/null
cmake --build "$work/windows" --target install-runner -j 2 >/dev/null
scripts/wineprefix.sh
instkit=${INSTKIT_BUILDER:-"$work/native/src/builder/instkit"}
# INSTKIT_RUNNER=path runs another build's install-runner.exe (say, of an earlier commit)
# on the same packages, for a before/after figure.
runner=${INSTKIT_RUNNER:-"$work/windows/tools/install-runner.exe"}
drive_c="$WINEPREFIX/drive_c"

# Keeps the prefix's server up for the whole benchmark, so that every timed run starts
# the same way; stopped again on exit.
wineserver -p 2>/dev/null || true  # already running: it stays up anyway
trap 'wineserver -k 2>/dev/null || true' EXIT

# Makes the tree, its manifest and the package once: make_package DIR LEVEL TREE-ARGS...
make_package() {
  local dir=$1 level=$2
  shift 2
  if [[ ! -f $dir/package.bin ]]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    echo "making the tree in $dir: $(python3 bench/tree.py "$dir" --title "Install benchmark" \
      --default-folder 'C:\bench' --log-folder app "$@")" >&2
    "$instkit" build "$dir/manifest.toml" -o "$dir/package.bin" --package-only --level "$level" >/dev/null
  fi
}

seconds() { date +%s.%N; }
