#!/usr/bin/env bash
# Start-up benchmark: how long setup.exe takes from process start to its window, for the
# demo package and for a 1 GB package, and the one over the other (the window should not
# wait for the package), next to the time to inflate that package alone.
# Builds what it needs in build/windows (bench_startup, setup, instkit), makes the
# 1 GB package once in build/bench-startup, and runs under Wine on an X display
# (its own Xvfb when DISPLAY is not set).
#   bench/startup.sh [RUNS] [--instkit KEYS] [--level N]    (BUILD_DIR=DIR: use that configured Windows build)
# --instkit KEYS builds both packages with those manifest keys at the top of their
# manifests (comma-separated, e.g. format=2,compression=lzma), in a folder of their own
# under build/bench-startup; the inflation alone is then left out (it reads format 1's
# zlib stream only).
# --level N packs both packages at that level (instkit build --level; a folder of their
# own too): the window reads the header alone, so a fast level gives the same figure from
# a 1 GB package built in minutes instead of the better part of an hour of LZMA's level 9
# on a shared machine.
# INSTKIT_BUILDER=path packs with that builder (say, build/release/src/builder/instkit,
# native) instead of instkit.exe under Wine: the same bytes, without Wine's cost.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
runs=5 keys= level=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --instkit) keys=$2; shift ;;
    --level) level=(--level "$2"); shift ;;
    *) runs=$1 ;;
  esac
  shift
done
source scripts/wine-env.sh

scripts/deps.sh
targets=(bench_startup setup instkit_uninstaller)
[[ -n ${INSTKIT_BUILDER:-} ]] || targets+=(instkit)
if [[ -z ${BUILD_DIR:-} ]]; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j 2 --target "${targets[@]}" >/dev/null
else
  cmake --build "$BUILD_DIR" -j 2 --target "${targets[@]}" >/dev/null
fi
scripts/wineprefix.sh

bin=$(realpath -m "${BUILD_DIR:-build/windows}")
exe() { find "$bin" -name "$1" -type f -not -path '*/CMakeFiles/*' | head -n 1; }
winpath() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }
bench=$(exe bench_startup.exe)
stub=$(exe setup.exe)
# A native builder takes the uninstaller stub from the Windows build.
[[ -z ${INSTKIT_BUILDER:-} ]] || export INSTKIT_STUBS=$bin/src/builder
instkit=$(exe instkit.exe)
out=build/bench-startup
[[ -z $keys ]] || out=$out/${keys//[^a-z0-9]/-}
[[ ${#level[@]} -eq 0 ]] || out=$out/level-${level[1]}
mkdir -p "$out"
# The keys as manifest lines, for the top of a manifest.
key_lines() {
  local key value IFS=,
  for key in $keys; do
    value=${key#*=}
    [[ $value =~ ^[0-9]+$ ]] || value="\"$value\""
    echo "${key%%=*} = $value"
  done
}

instkit_build() {  # MANIFEST OUTPUT [more instkit options]
  local manifest=$1 output=$2
  shift 2
  if [[ -n ${INSTKIT_BUILDER:-} ]]; then
    local builder
    builder=$(realpath "$INSTKIT_BUILDER")
    (cd "$(dirname "$manifest")" &&
      "$builder" build "$(basename "$manifest")" -o "$OLDPWD/$output" --stub "$stub" ${level[@]+"${level[@]}"} "$@" >/dev/null)
    return
  fi
  (cd "$(dirname "$manifest")" &&
    "$OLDPWD/scripts/wine-run" "$(winpath "$instkit")" build "$(basename "$manifest")" \
      -o "$(winpath "$OLDPWD/$output")" --stub "$(winpath "$stub")" ${level[@]+"${level[@]}"} "$@")
}

# The 1 GB package: 16 files of 64 MiB, text-like records that compress the way logs
# and data files do (several times, not a thousand times).
big=$out/big
if [[ ! -f $big/setup.exe ]]; then
  rm -rf "$big"
  mkdir -p "$big/payload"
  python3 - "$big/payload" <<'EOF'
import os, random, sys
rng = random.Random(1)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(4096)]
def block():  # 1 MiB of numbered text lines
    out = bytearray()
    while len(out) < 1 << 20:
        out += b"%08d " % rng.randrange(10**8) + b" ".join(rng.choice(words) for _ in range(12)) + b"\r\n"
    return bytes(out[: 1 << 20])
# Blocks repeat only far beyond deflate's 32 KiB window, so the ratio is the text's own.
pool = [block() for _ in range(16)]
for i in range(16):
    with open(os.path.join(sys.argv[1], f"data{i:02d}.dat"), "wb") as f:
        for _ in range(64):
            f.write(rng.choice(pool))
EOF
  key_lines >"$big/manifest.toml"
  cat >>"$big/manifest.toml" <<'EOF'
title = "Startup 1 GB"
default_folder = 'C:\StartupBench'
[[tree]]
source = "payload"
folder = "app"
glob = "*.dat"
EOF
  echo "bench: building the 1 GB package (once)" >&2
  instkit_build "$big/manifest.toml" "$big/setup.exe"
  [[ -n $keys ]] || instkit_build "$big/manifest.toml" "$big/package.zlib" --package-only
  rm -rf "$big/payload"  # 1 GB that the measurements no longer need
fi

programs=("$(winpath "$big/setup.exe")")
inflate=()
[[ -n $keys ]] || inflate=(--inflate "$(winpath "$big/package.zlib")")
demo_manifest=$(ls examples/demo/*.toml 2>/dev/null | head -n 1 || true)
if [[ -n $demo_manifest && -n $keys ]]; then
  # The demo with the same keys: a copy of its folder, for the manifest's relative paths.
  rm -rf "$out/demo"
  cp -r "$(dirname "$demo_manifest")" "$out/demo"
  { key_lines; cat "$demo_manifest"; } >"$out/demo/$(basename "$demo_manifest")"
  demo_manifest=$out/demo/$(basename "$demo_manifest")
fi
if [[ -n $demo_manifest ]]; then
  instkit_build "$demo_manifest" "$out/demo-setup.exe"
  programs=("$(winpath "$out/demo-setup.exe")" "${programs[@]}")
  if [[ -z $keys ]]; then
    instkit_build "$demo_manifest" "$out/demo.zlib" --package-only
    inflate=(--inflate "$(winpath "$out/demo.zlib")" "${inflate[@]}")
  fi
fi
# The floor: the stub without a package shows its error box with no package work.
programs=("$(winpath "$stub")" "${programs[@]}")

ls -l "$big/setup.exe" $([[ -n $keys ]] || echo "$big/package.zlib") | awk '{print "bench: " $5 " bytes  " $9}'
# The builds above ran Wine without a display; its server must be gone before the
# windows are started, or they attach to a session that cannot show them.
wineserver -w
run=(scripts/wine-run "$bench" --runs "$runs" ${inflate[@]+"${inflate[@]}"} "${programs[@]}")
if [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then
  "${run[@]}" | tee "$out/last-run.txt"
else
  xvfb-run -a -s "-screen 0 1024x768x24" "${run[@]}" | tee "$out/last-run.txt"
fi
# The goal: the 1 GB package's window as soon as the demo's, whatever the package's size.
tr -d '\r' <"$out/last-run.txt" | awk '
  /^startup .*demo-setup\.exe: window shown after / { demo = $(NF - 8) }
  /^startup .*big\\setup\.exe: window shown after / { big = $(NF - 8) }
  END {
    if (demo > 0 && big > 0) printf "startup ratio: 1 GB package %s ms / demo %s ms = %.2f\n", big, demo, big / demo
    else print "startup ratio: not measured (a window was missing)"
  }'
