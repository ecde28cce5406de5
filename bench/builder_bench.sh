#!/usr/bin/env bash
# Builder speed: `instkit build` on a generated tree (at least 100 MiB in 5,000 files by
# default) next to `tar -c TREE | gzip -9` on the same tree; prints both times and both
# output sizes. The tree is made once and kept; both tools read it from a warm cache.
#
#   bench/builder_bench.sh [MEGABYTES] [FILES]
#
# Environment: INSTKIT  an instkit binary (default: a release build made here)
#              STUB     a setup.exe to build into (default: the package alone)
#              LEVEL    the compression level for instkit (default 9, as shipped)
#              WORK     the work folder (default build/builder-bench)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
megabytes=${1:-100}
files=${2:-5000}
level=${LEVEL:-9}
work=${WORK:-build/builder-bench}
mkdir -p "$work"

if [[ -z ${INSTKIT:-} ]]; then
  cmake -S . -B "$work/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work/release" --target instkit -j 2 >/dev/null
  INSTKIT=$work/release/src/builder/instkit
fi

data=$work/tree-${megabytes}m-${files}
if [[ ! -f $data/manifest.toml ]]; then
  rm -rf "$data"
  mkdir -p "$data"
  # FILES small files over two levels of folders, then files of up to 16 MiB until the
  # tree holds MEGABYTES MiB; about 40 % of the bytes are incompressible.
  echo "tree: $(python3 bench/tree.py "$data" --small "$files" --small-max 32767 --dirs 20 --subdirs 13 \
    --random-share 0.4 --fill-to $((megabytes << 20)) \
    --title "Builder benchmark" --default-folder 'C:\Program Files\Bench')"
fi
tar -c -C "$data" tree >/dev/null  # warm the cache for both

seconds() { date +%s.%N; }
out=$work/out
mkdir -p "$out"
if [[ -n ${STUB:-} ]]; then
  build_args=(-o "$out/setup.exe" --stub "$STUB")
  product=$out/setup.exe
else
  build_args=(-o "$out/package.bin" --package-only)
  product=$out/package.bin
fi

t0=$(seconds)
"$INSTKIT" build "$data/manifest.toml" "${build_args[@]}" --level "$level" >/dev/null
t1=$(seconds)
tar -c -C "$data" tree | gzip -9 >"$out/tree.tar.gz"
t2=$(seconds)

"$INSTKIT" verify "$product" >/dev/null
count=$(find "$data/tree" -type f | wc -l)
bytes=$(find "$data/tree" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
printf 'tree:                 %d files, %d bytes\n' "$count" "$bytes"
printf 'instkit build -%s:     %6.2f s  %12d bytes  (%s)\n' "$level" "$(echo "$t1 - $t0" | bc)" \
  "$(stat -c %s "$product")" "$(basename "$product")"
printf 'tar -c | gzip -9:     %6.2f s  %12d bytes  (tree.tar.gz)\n' "$(echo "$t2 - $t1" | bc)" \
  "$(stat -c %s "$out/tree.tar.gz")"
