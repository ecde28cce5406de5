#!/usr/bin/env bash
# Peak memory of install-runner.exe under Wine on a package of about 1 GB: one 700 MB
# file (incompressible, so the compressed package is about as large) and 3,000 smaller
# files. The runner streams the package file from disk, inflates it in bounded pieces and
# writes file data in 64 KiB chunks. Measured two ways: VmHWM of the Wine process that
# runs the runner (polled from /proc), and /usr/bin/time's maximum resident set size.
#   bench/memory_peak.sh
source "$(dirname "${BASH_SOURCE[0]}")/install_common.sh"
dir=$work/memory
make_package "$dir" 1 --small 3000 --small-min 51200 --small-max 153600 --random-share 0.5 \
  --big 1 --big-size $((700 << 20)) --big-random-share 1.0

rm -rf "$drive_c/bench-mem"
sync
package="Z:$(realpath "$dir/package.bin" | tr / '\\')"
/usr/bin/time -v -o "$dir/time.txt" wine "$runner" "$package" --folder 'C:\bench-mem' \
  --name Bench --org Bench --lang en >"$dir/out.txt" 2>&1 &
timer=$!

# The runner's own process: the one whose command line names install-runner.exe.
hwm=0 rss=0 pid=
while kill -0 "$timer" 2>/dev/null; do
  if [[ -z $pid ]]; then
    pid=$(pgrep -f 'install-runner\.exe' | while read -r p; do
      [[ $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null) == *bench-mem* ]] && [[ $p != "$timer" ]] && echo "$p"
    done | tail -n 1)
  fi
  if [[ -n $pid && -r /proc/$pid/status ]]; then
    h=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    r=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    ((${h:-0} > hwm)) && hwm=$h
    ((${r:-0} > rss)) && rss=$r
  fi
  sleep 0.05
done
wait "$timer" || true
result=$(tr -d '\r' <"$dir/out.txt" | tail -n 1)
installed=$(du -sb "$drive_c/bench-mem" | cut -f1)
rm -rf "$drive_c/bench-mem"

echo "package: $(stat -c %s "$dir/package.bin") bytes compressed; tree $(du -sb "$dir/tree" | cut -f1) bytes" \
     "in $(find "$dir/tree" -type f | wc -l) files; installed $installed bytes; $result"
echo "runner process (pid ${pid:-?}): peak VmHWM $((hwm / 1024)) MiB, highest VmRSS seen $((rss / 1024)) MiB"
echo "/usr/bin/time: $(grep -E 'Maximum resident|Elapsed' "$dir/time.txt" | sed 's/^\s*//' | paste -sd ';')"
echo "target: under 64 MiB"
