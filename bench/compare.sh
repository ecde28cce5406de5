#!/usr/bin/env bash
# instkit next to its peer and a physical proxy, on one tree in one run:
#   build:   `instkit build` (setup.exe), makensis (Debian's nsis: a minimal script, solid
#            zlib, amd64) and `tar -c | gzip -9`: times, output sizes, ratios;
#   install: setup.exe /S and the NSIS setup /S under Wine, each net of an empty Wine
#            process start, and `tar -xzf` (native) into the same Wine drive.
# Each figure is the median of RUNS runs (default 3); every tool reads the tree from a warm
# cache. The installed trees are compared with the source.
#
#   bench/compare.sh [TREE]     # TREE: a folder to pack (default: a generated tree of
#                               # MEGABYTES MiB in FILES files, 100 and 5000)
#
# Environment: RUNS, MEGABYTES, FILES; INSTKIT_THREADS (the builder's threads, default
#              every core).
source "$(dirname "${BASH_SOURCE[0]}")/install_common.sh"
command -v makensis >/dev/null || { echo "makensis is missing: apt-get install nsis (scripts/deps.sh)" >&2; exit 1; }
runs=${RUNS:-3}
megabytes=${MEGABYTES:-100}
files=${FILES:-5000}

cmake --build "$work/windows" --target setup -j 2 >/dev/null
stub=$(find "$work/windows/src/wizard" -maxdepth 1 -name setup.exe | head -1)

if [[ $# -ge 1 ]]; then
  dir=$work/compare-$(basename "$1")
  mkdir -p "$dir"
  ln -sfn "$(realpath "$1")" "$dir/tree"
  printf '%s\n' 'title = "Comparison"' "default_folder = 'C:\\bench'" 'log_folder = "app"' \
    '[[tree]]' 'source = "tree"' 'folder = "app"' >"$dir/manifest.toml"
else
  dir=$work/compare-${megabytes}m-${files}
  if [[ ! -f $dir/manifest.toml ]]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    echo "tree: $(python3 bench/tree.py "$dir" --small "$files" --small-max 32767 --dirs 20 --subdirs 13 \
      --random-share 0.4 --fill-to $((megabytes << 20)) --title Comparison --default-folder 'C:\bench' \
      --log-folder app)"
  fi
fi
mkdir -p "$dir/out"
out=$(realpath "$dir/out")  # makensis reads the script from its own folder
cat >"$out/peer.nsi" <<EOF
Unicode true
Target amd64-unicode
SetCompressor /SOLID zlib
OutFile "$out/peer-setup.exe"
Name "Comparison"
InstallDir "C:\\bench-peer"
RequestExecutionLevel user
SilentInstall silent
Section
  SetOutPath "\$INSTDIR"
  File /r "$(realpath "$dir/tree")/*"
SectionEnd
EOF

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# time_of COMMAND...: seconds the command took (it must succeed; its output is dropped).
time_of() {
  local t0 t1
  t0=$(seconds)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  t1=$(seconds)
  echo "$t1 - $t0" | bc
}
ratio() { echo "scale=2; $1 / $2" | bc; }

tar -c -C "$dir" -h tree >/dev/null  # warm the cache
build_instkit=() build_peer=() build_gzip=()
for ((i = 1; i <= runs; i++)); do
  build_instkit+=("$(time_of "$instkit" build "$dir/manifest.toml" -o "$out/setup.exe" --stub "$stub")")
  build_peer+=("$(time_of makensis -V1 "$out/peer.nsi")")
  build_gzip+=("$(time_of sh -c "tar -c -h -C '$dir' tree | gzip -9 >'$out/tree.tar.gz'")")
done

win_path() { echo "Z:$(realpath "$1" | tr / '\\')"; }
setup_win=$(win_path "$out/setup.exe")
peer_win=$(win_path "$out/peer-setup.exe")
install_instkit=() install_peer=() install_tar=() wine_start=()
for ((i = 1; i <= runs; i++)); do
  rm -rf "$drive_c/bench-setup" "$drive_c/bench-peer" "$drive_c/bench-tar"
  mkdir -p "$drive_c/bench-tar"
  sync
  install_instkit+=("$(time_of sh -c "wine '$setup_win' /S '/DIR=C:\\bench-setup' && sync")")
  install_peer+=("$(time_of sh -c "wine '$peer_win' /S '/D=C:\\bench-peer' && sync")")
  install_tar+=("$(time_of sh -c "tar -xzf '$out/tree.tar.gz' -C '$drive_c/bench-tar' && sync")")
  # A program that starts and ends at once: what Wine costs before any installing.
  t0=$(seconds)
  wine "$runner" >/dev/null 2>&1 || true
  wine_start+=("$(echo "$(seconds) - $t0" | bc)")
done
for installed in "$drive_c/bench-setup" "$drive_c/bench-peer" "$drive_c/bench-tar/tree"; do
  diff -r "$dir/tree/" "$installed" -x Uninstall.udf >/dev/null || { echo "$installed differs from the tree" >&2; exit 1; }
done
rm -rf "$drive_c/bench-setup" "$drive_c/bench-peer" "$drive_c/bench-tar"

m() { printf '%s\n' "$@" | median; }
bi=$(m "${build_instkit[@]}") bp=$(m "${build_peer[@]}") bg=$(m "${build_gzip[@]}")
ii=$(m "${install_instkit[@]}") ip=$(m "${install_peer[@]}") it=$(m "${install_tar[@]}") ws=$(m "${wine_start[@]}")
si=$(stat -c %s "$out/setup.exe") sp=$(stat -c %s "$out/peer-setup.exe") sg=$(stat -c %s "$out/tree.tar.gz")
iin=$(echo "$ii - $ws" | bc) ipn=$(echo "$ip - $ws" | bc)

echo "tree: $(find -L "$dir/tree" -type f | wc -l) files," \
  "$(find -L "$dir/tree" -type f -printf '%s\n' | awk '{s += $1} END {print s}') bytes;" \
  "$runs runs, medians; builder threads: ${INSTKIT_THREADS:-every core ($(nproc))}"
printf '%-22s %10s %14s\n' build seconds "output bytes"
printf '%-22s %10s %14s\n' "instkit build" "$bi" "$si" "makensis (solid zlib)" "$bp" "$sp" "tar -c | gzip -9" "$bg" "$sg"
echo "build time  instkit/makensis $(ratio "$bi" "$bp"), instkit/gzip $(ratio "$bi" "$bg")"
echo "output size instkit/makensis $(ratio "$si" "$sp"), instkit/gzip $(ratio "$si" "$sg")"
printf '%-22s %10s %12s\n' install seconds "net of Wine"
printf '%-22s %10s %12s\n' "setup.exe /S" "$ii" "$iin" "peer setup /S" "$ip" "$ipn" "tar -xzf (native)" "$it" "-"
echo "empty Wine process start: $ws s"
echo "install time (net) instkit/peer $(ratio "$iin" "$ipn"), instkit/tar $(ratio "$iin" "$it")"

# What ordering the files would gain: gzip -9 of the files in the package's order (sorted
# paths) against the files sorted by extension, then name, with identical contents next
# to each other, so that the 32 KiB window sees the repeats.
(cd -P "$dir/tree" && find . -type f | LC_ALL=C sort >"$out/order-path.txt")
(cd -P "$dir/tree" && python3 - >"$out/order-similar.txt" <<'PY'
import hashlib, os, sys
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
order_size() { tar -c -C "$(realpath "$dir/tree")" --no-recursion -T "$1" | gzip -9 | wc -c; }
by_path=$(order_size "$out/order-path.txt") by_similar=$(order_size "$out/order-similar.txt")
echo "order: gzip -9 in path order $by_path bytes, by extension/name/contents $by_similar bytes" \
  "($(echo "scale=2; 100 * ($by_path - $by_similar) / $by_path" | bc) % smaller)"
