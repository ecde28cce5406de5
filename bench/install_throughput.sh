#!/usr/bin/env bash
# Install throughput: install-runner.exe under Wine on a package of about 130 MB in 5,208
# files, next to `tar -xzf` of a tarball of the same tree into the same Wine drive.
# Each is run RUNS times (default 3) into a fresh folder; the medians and their ratio are
# printed. The fixed cost of starting a Wine process is measured too.
#   bench/install_throughput.sh [RUNS]
source "$(dirname "${BASH_SOURCE[0]}")/install_common.sh"
runs=${1:-3}
dir=$work/throughput
make_package "$dir" 9 --small 5200 --small-min 1024 --small-max 24576 --big 8 --big-size $((8 << 20))
[[ -f $dir/tree.tar.gz ]] || tar -czf "$dir/tree.tar.gz" -C "$dir" tree

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
tar_times=() run_times=() start_times=()
for ((i = 1; i <= runs; i++)); do
  rm -rf "$drive_c/bench-tar" "$drive_c/bench-run"
  mkdir -p "$drive_c/bench-tar"
  sync
  t0=$(seconds)
  tar -xzf "$dir/tree.tar.gz" -C "$drive_c/bench-tar"
  sync
  t1=$(seconds)
  tar_times+=("$(echo "$t1 - $t0" | bc)")

  t0=$(seconds)
  out=$(wine "$runner" "Z:$(realpath "$dir/package.bin" | tr / '\\')" --folder 'C:\bench-run' \
        --name Bench --org Bench --lang en | tr -d '\r' | tail -n 1)
  sync
  t1=$(seconds)
  [[ $out == "result: Done" ]] || { echo "runner: $out" >&2; exit 1; }
  run_times+=("$(echo "$t1 - $t0" | bc)")

  # A process that starts and exits at once: what Wine costs before Install begins.
  t0=$(seconds)
  wine "$runner" >/dev/null 2>&1 || true
  t1=$(seconds)
  start_times+=("$(echo "$t1 - $t0" | bc)")
done
diff -r "$dir/tree" "$drive_c/bench-run" -x Uninstall.udf >/dev/null || { echo "installed tree differs" >&2; exit 1; }
rm -rf "$drive_c/bench-tar" "$drive_c/bench-run"

files=$(find "$dir/tree" -type f | wc -l)
bytes=$(du -sb "$dir/tree" | cut -f1)
tar_m=$(printf '%s\n' "${tar_times[@]}" | median)
run_m=$(printf '%s\n' "${run_times[@]}" | median)
start_m=$(printf '%s\n' "${start_times[@]}" | median)
echo "tree: $files files, $bytes bytes; package $(stat -c %s "$dir/package.bin") bytes," \
     "tarball $(stat -c %s "$dir/tree.tar.gz") bytes"
echo "tar -xzf:       ${tar_times[*]} s (median $tar_m)"
echo "install-runner: ${run_times[*]} s (median $run_m)"
echo "wine start:     ${start_times[*]} s (median $start_m)"
echo "ratio runner/tar: $(echo "scale=2; $run_m / $tar_m" | bc) (target: within 3x)"
echo "ratio without the wine start: $(echo "scale=2; ($run_m - $start_m) / $tar_m" | bc)"
