#!/usr/bin/env bash
# instkit next to its peer, the plain compressors and the floor of an install, side by side
# in one run, on the trees of the package format comparison (bench/trees.sh) or any folder:
#   size:    setup.exe of each instkit variant, the peer's setup (makensis from Debian's
#            nsis: a minimal script, amd64, `SetCompressor /SOLID zlib` and `/SOLID lzma`),
#            `tar -c | gzip -9` and `tar -c | xz -9`;
#   build:   `instkit build` (every core, or INSTKIT_THREADS) and the peer's two builds;
#            the gzip and xz times are taken once, for reference;
#   threads: each variant's setup.exe built with 1, 2 and 8 threads must be the same bytes;
#   install: setup.exe /S of each variant, the peer's setups /S and the floor (bench_floor:
#            the same files written from an uncompressed archive in memory, nothing else),
#            each under Wine net of an empty Wine start, in turns within each round (a
#            variant the stub cannot install is reported as failed with its exit code).
# Figures are medians of RUNS rounds (BUILD_RUNS for the builds; the installs after one
# round that warms Wine and is not counted); the ratios printed are
# the ones the package formats are judged by. Every installed tree is compared with the
# source. The machine is shared: quote the ratios, which come from one run, not the seconds.
#
#   bench/compare.sh [OPTIONS] [TREE]...
#     TREE              docs, pe (the trees of bench/trees.sh) or a folder; default: docs pe
#     --instkit KEYS    an instkit variant: comma-separated manifest keys written at the top
#                       of its manifest, e.g. format=2,compression=lzma (repeatable; default:
#                       one variant with the builder's defaults)
#     --format2         the three variants format=1, format=2,compression=lzma and
#                       format=2,compression=zlib
#     --level N         passed to `instkit build --level`
#     --runs N          install rounds (default 3); --build-runs N build rounds (default 3)
#     --no-install, --no-threads, --no-xz   leave those parts out
#     --order           also what ordering the files by kind would gain deflate (format 1)
# Environment: INSTKIT_THREADS (the builder's threads), INSTKIT_BUILDER (a builder to pack
# with instead of the one built from this checkout), INSTKIT_BASELINE_STUB (a setup.exe stub
# of another build: every variant is also packed with it and timed in the same rounds,
# labelled "(baseline)").
source "$(dirname "${BASH_SOURCE[0]}")/install_common.sh"
command -v makensis >/dev/null || { echo "makensis is missing: apt-get install nsis (scripts/deps.sh)" >&2; exit 1; }

runs=3 build_runs=3 install=1 threads_check=1 with_xz=1 order=0 level=()
variants=() trees=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --instkit) variants+=("$2"); shift ;;
    --format2) variants+=(format=1 format=2,compression=lzma format=2,compression=zlib) ;;
    --level) level=(--level "$2"); shift ;;
    --runs) runs=$2; shift ;;
    --build-runs) build_runs=$2; shift ;;
    --no-install) install=0 ;;
    --no-threads) threads_check=0 ;;
    --no-xz) with_xz=0 ;;
    --order) order=1 ;;
    -h | --help) sed -n '2,/^source/p' "$0" | sed '$d'; exit 0 ;;
    -*) echo "unknown option $1 (--help)" >&2; exit 2 ;;
    *) trees+=("$1") ;;
  esac
  shift
done
[[ ${#variants[@]} -gt 0 ]] || variants=("")
[[ ${#trees[@]} -gt 0 ]] || trees=(docs pe)

cmake --build "$work/windows" --target setup bench_floor -j 2 >/dev/null
stub=$(find "$work/windows/src/wizard" -maxdepth 1 -name setup.exe | head -1)
# Each variant's stub; with INSTKIT_BASELINE_STUB every variant comes twice, the second
# time packed with that stub (say, one built from an earlier commit) and installed in the
# same rounds: a before/after figure under the same load.
stubs=() tags=()
count=${#variants[@]}
for ((i = 0; i < count; i++)); do stubs[i]=$stub; done
if [[ -n ${INSTKIT_BASELINE_STUB:-} ]]; then
  for ((i = 0; i < count; i++)); do
    variants[count + i]=${variants[i]} stubs[count + i]=$(realpath "$INSTKIT_BASELINE_STUB")
    tags[count + i]=" (baseline)"
  done
fi
name_of() { echo "$(label "${variants[$1]}")${tags[$1]:-}"; }
floor=$(find "$work/windows/bench" -maxdepth 1 -name bench_floor.exe | head -1)

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m() { printf '%s\n' "$@" | median; }
# time_of COMMAND...: seconds the command took (it must succeed; its output is dropped).
time_of() {
  local t0 t1
  t0=$(seconds)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; kill $$; exit 1; }
  t1=$(seconds)
  printf '%.3f\n' "$(echo "$t1 - $t0" | bc)"
}
minus() { printf '%.3f' "$(echo "$1 - $2" | bc)"; }
ratio() { printf '%.2f' "$(echo "scale=4; $1 / $2" | bc)"; }
mb() { echo "scale=1; $1 / 1000000" | bc | sed 's/^\./0./'; }
win_path() { echo "Z:$(realpath "$1" | tr / '\\')"; }
label() { [[ -n $1 ]] && echo "instkit $1" || echo "instkit"; }

# The manifest of a variant: its keys, then the tree packed whole into the folder.
write_manifest() {  # FILE KEYS
  local key value
  : >"$1"
  if [[ -n $2 ]]; then
    local IFS=,
    for key in $2; do
      value=${key#*=}
      [[ $value =~ ^[0-9]+$ ]] || value="\"$value\""
      echo "${key%%=*} = $value" >>"$1"
    done
  fi
  printf '%s\n' 'title = "Comparison"' "default_folder = 'C:\\bench'" 'log_folder = "app"' \
    '[[tree]]' 'source = "tree"' 'folder = "app"' >>"$1"
}

write_peer_script() {  # FILE CODEC OUTPUT TREE
  cat >"$1" <<EOF
Unicode true
Target amd64-unicode
SetCompressor /SOLID $2
OutFile "$3"
Name "Comparison"
InstallDir "C:\\bench-peer"
RequestExecutionLevel user
SilentInstall silent
Section
  SetOutPath "\$INSTDIR"
  File /r "$4/*"
SectionEnd
EOF
}

# The floor's archive: every file of the tree in path order, uncompressed (bench/floor.cpp).
write_floor_archive() {  # TREE ARCHIVE
  python3 - "$1" "$2" <<'EOF'
import os, struct, sys
root, out = sys.argv[1], sys.argv[2]
paths = sorted(os.path.relpath(os.path.join(d, n), root) for d, _, ns in os.walk(root, followlinks=True) for n in ns)
with open(out, "wb") as f:
    for p in paths:
        name = p.replace("/", "\\").encode("utf-16-le")
        data = open(os.path.join(root, p), "rb").read()
        f.write(struct.pack("<I", len(name) // 2) + name + struct.pack("<Q", len(data)) + data)
EOF
}

compare_tree() {  # TREE
  local tree_arg=$1 source dir
  case $tree_arg in
    docs | pe) bench/trees.sh >/dev/null; source=$(realpath "build/bench-trees/$tree_arg/tree") ;;
    *) source=$(realpath "$tree_arg") ;;
  esac
  dir=$work/compare-$(basename "$tree_arg")
  mkdir -p "$dir/out"
  ln -sfn "$source" "$dir/tree"
  local out
  out=$(realpath "$dir/out")  # makensis reads the script from its own folder
  local n=${#variants[@]} i r codec
  for ((i = 0; i < n; i++)); do write_manifest "$dir/manifest-$i.toml" "${variants[i]}"; done
  for codec in zlib lzma; do write_peer_script "$out/peer-$codec.nsi" "$codec" "$out/peer-$codec.exe" "$source"; done

  local files bytes
  files=$(find -L "$source" -type f | wc -l)
  bytes=$(find -L "$source" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
  echo
  echo "== tree $tree_arg ($source): $files files, $bytes bytes ($(mb "$bytes") MB) =="
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min; $(nproc) cores)"

  # Builds, in turns within each round.
  tar -c -C "$source" . >/dev/null  # warm the cache
  local -A build
  for ((r = 1; r <= build_runs; r++)); do
    for ((i = 0; i < n; i++)); do
      build[$i]+=" $(time_of "$instkit" build "$dir/manifest-$i.toml" -o "$out/setup-$i.exe" --stub "${stubs[i]}" "${level[@]}")"
    done
    build[zlib]+=" $(time_of makensis -V1 "$out/peer-zlib.nsi")"
    build[lzma]+=" $(time_of makensis -V1 "$out/peer-lzma.nsi")"
  done
  local gzip_time xz_time="-" xz_size="-"
  gzip_time=$(time_of sh -c "tar -c -C '$source' . | gzip -9 >'$out/tree.tar.gz'")
  if ((with_xz)); then
    xz_time=$(time_of sh -c "tar -c -C '$source' . | xz -9 >'$out/tree.tar.xz'")
    xz_size=$(stat -c %s "$out/tree.tar.xz")
  fi
  local peer_zlib peer_lzma
  peer_zlib=$(stat -c %s "$out/peer-zlib.exe")
  peer_lzma=$(stat -c %s "$out/peer-lzma.exe")

  echo "size and build time (build: median of $build_runs; instkit threads: ${INSTKIT_THREADS:-every core})"
  printf '  %-44s %12s %8s %10s %10s %8s\n' "" bytes MB "/peer lzma" "/peer zlib" seconds
  local size t
  for ((i = 0; i < n; i++)); do
    size=$(stat -c %s "$out/setup-$i.exe")
    t=$(m ${build[$i]})
    printf '  %-44s %12s %8s %10s %10s %8s\n' "$(name_of "$i") setup.exe" "$size" "$(mb "$size")" \
      "$(ratio "$size" "$peer_lzma")" "$(ratio "$size" "$peer_zlib")" "$t"
  done
  for codec in lzma zlib; do
    size=$(stat -c %s "$out/peer-$codec.exe")
    printf '  %-44s %12s %8s %10s %10s %8s\n' "peer setup, SetCompressor /SOLID $codec" "$size" "$(mb "$size")" \
      "$(ratio "$size" "$peer_lzma")" "$(ratio "$size" "$peer_zlib")" "$(m ${build[$codec]})"
  done
  size=$(stat -c %s "$out/tree.tar.gz")
  printf '  %-44s %12s %8s %10s %10s %8s\n' "tar -c | gzip -9" "$size" "$(mb "$size")" \
    "$(ratio "$size" "$peer_lzma")" "$(ratio "$size" "$peer_zlib")" "$gzip_time"
  if ((with_xz)); then
    printf '  %-44s %12s %8s %10s %10s %8s\n' "tar -c | xz -9" "$xz_size" "$(mb "$xz_size")" \
      "$(ratio "$xz_size" "$peer_lzma")" "$(ratio "$xz_size" "$peer_zlib")" "$xz_time"
  fi
  for ((i = 0; i < n; i++)); do
    echo "  build time $(name_of "$i") / peer lzma: $(ratio "$(m ${build[$i]})" "$(m ${build[lzma]})")" \
      "(goal of format 2: at most 0.75); / peer zlib: $(ratio "$(m ${build[$i]})" "$(m ${build[zlib]})")"
  done

  if ((threads_check)); then
    local th same
    for ((i = 0; i < n; i++)); do
      same=yes
      for th in 1 2 8; do
        INSTKIT_THREADS=$th "$instkit" build "$dir/manifest-$i.toml" -o "$out/threads-$th.exe" --stub "${stubs[i]}" "${level[@]}" >/dev/null
        cmp -s "$out/threads-$th.exe" "$out/setup-$i.exe" || same="NO ($th threads differ)"
      done
      rm -f "$out"/threads-*.exe
      echo "  $(name_of "$i"): the same bytes with 1, 2 and 8 threads: $same"
    done
  fi

  ((install)) || return 0
  write_floor_archive "$source" "$out/floor.pack"
  local floor_win
  floor_win=$(win_path "$out/floor.pack")
  local -A inst failed=()
  local start_times=()
  clean_drive() { rm -rf "$drive_c"/bench-setup-* "$drive_c/bench-peer-zlib" "$drive_c/bench-peer-lzma" "$drive_c/bench-floor"; }
  # Round 0 warms Wine's caches of every program and is not counted.
  for ((r = 0; r <= runs; r++)); do
    if ((r == 1)); then inst=() start_times=(); fi
    clean_drive
    sync
    for ((i = 0; i < n; i++)); do
      local setup_cmd="wine '$(win_path "$out/setup-$i.exe")' /S '/DIR=C:\\bench-setup-$i'"
      if ((r == 0)); then
        # A stub that cannot install this variant (yet) leaves it out of the rounds.
        timeout 1200 sh -c "$setup_cmd" >/dev/null 2>&1 || failed[$i]=$?
      elif [[ -z ${failed[$i]:-} ]]; then
        inst[$i]+=" $(time_of sh -c "$setup_cmd && sync")"
      fi
    done
    for codec in zlib lzma; do
      inst[$codec]+=" $(time_of sh -c "wine '$(win_path "$out/peer-$codec.exe")' /S '/D=C:\\bench-peer-$codec' && sync")"
    done
    inst[floor]+=" $(time_of sh -c "wine '$(win_path "$floor")' '$floor_win' 'C:\\bench-floor' && sync")"
    # A program that starts and ends at once (the floor without arguments): what Wine
    # costs before any installing.
    t=$(seconds)
    wine "$floor" >/dev/null 2>&1 || true
    start_times+=("$(printf '%.3f' "$(echo "$(seconds) - $t" | bc)")")
    if ((r == 0)); then
      local installed
      for ((i = 0; i < n; i++)); do
        [[ -n ${failed[$i]:-} ]] || diff -r "$source/" "$drive_c/bench-setup-$i" -x Uninstall.udf >/dev/null ||
          { echo "setup-$i.exe installed a tree that differs from the source" >&2; exit 1; }
      done
      for installed in "$drive_c/bench-peer-zlib" "$drive_c/bench-peer-lzma" "$drive_c/bench-floor"; do
        diff -r "$source/" "$installed" -x Uninstall.udf >/dev/null || { echo "$installed differs from the tree" >&2; exit 1; }
      done
    fi
  done
  clean_drive
  local ws fl net
  ws=$(m "${start_times[@]}")
  fl=$(minus "$(m ${inst[floor]})" "$ws")  # Wine's own start, taken off
  local pl
  pl=$(minus "$(m ${inst[lzma]})" "$ws")
  echo "silent install (median of $runs rounds; empty Wine start $ws s, taken off every figure)"
  printf '  %-44s %8s %8s %10s %10s\n' "" seconds net "/floor" "/peer lzma"
  for ((i = 0; i < n; i++)); do
    if [[ -n ${failed[$i]:-} ]]; then
      printf '  %-44s %s\n' "$(name_of "$i") setup.exe /S" "failed (exit code ${failed[$i]}): not timed"
      continue
    fi
    net=$(minus "$(m ${inst[$i]})" "$ws")
    printf '  %-44s %8s %8s %10s %10s\n' "$(name_of "$i") setup.exe /S" "$(m ${inst[$i]})" "$net" \
      "$(ratio "$net" "$fl")" "$(ratio "$net" "$pl")"
  done
  for codec in zlib lzma; do
    net=$(minus "$(m ${inst[$codec]})" "$ws")
    printf '  %-44s %8s %8s %10s %10s\n' "peer setup /S ($codec)" "$(m ${inst[$codec]})" "$net" \
      "$(ratio "$net" "$fl")" "$(ratio "$net" "$pl")"
  done
  printf '  %-44s %8s %8s %10s %10s\n' "floor (bench_floor)" "$(m ${inst[floor]})" "$fl" 1 "$(ratio "$fl" "$pl")"
  echo "  (goals of format 2: at most 2 times the floor and at most 0.5 times the peer's lzma setup)"
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

  if ((order)); then order_gain "$source" "$out"; fi
}

# What ordering the files would gain a single deflate stream: gzip -9 of the files in path
# order against the files sorted by extension, then name, with identical contents next to
# each other, so that the 32 KiB window sees the repeats.
order_gain() {  # TREE OUT
  local source=$1 out=$2
  (cd -P "$source" && find . -type f | LC_ALL=C sort >"$out/order-path.txt")
  (cd -P "$source" && python3 - >"$out/order-similar.txt" <<'PY'
import hashlib, os
paths = sorted(os.path.join(r, f) for r, _, fs in os.walk(".") for f in fs)
def key(p):
    name = os.path.basename(p)
    stem, ext = os.path.splitext(name)
    return (ext.lower(), name.lower(), p)
digest = {p: hashlib.sha256(open(p, "rb").read()).digest() for p in paths}
first = {}
for p in sorted(paths, key=key):
    first.setdefault(digest[p], []).append(p)
seen = set()
for p in sorted(paths, key=key):
    if digest[p] in seen: continue
    seen.add(digest[p])
    for q in first[digest[p]]: print(q)
PY
  )
  order_size() { tar -c -C "$source" --no-recursion -T "$1" | gzip -9 | wc -c; }
  local by_path by_similar
  by_path=$(order_size "$out/order-path.txt") by_similar=$(order_size "$out/order-similar.txt")
  echo "order: gzip -9 in path order $by_path bytes, by extension/name/contents $by_similar bytes" \
    "($(echo "scale=2; 100 * ($by_path - $by_similar) / $by_path" | bc) % smaller)"
}

echo "compare: $(date -u '+%F %T') UTC, $(nproc) cores, variants: $(for v in "${variants[@]}"; do printf '[%s] ' "$(label "$v")"; done)"
for tree_arg in "${trees[@]}"; do compare_tree "$tree_arg"; done
