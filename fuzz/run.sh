#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan, assertions on), writes their seed corpora
# and runs each target for MINUTES minutes, two at a time on two cores (FUZZ_JOBS to
# change). Prints one line per target: executions, crashes, corpus size, coverage.
#
#   fuzz/run.sh MINUTES
#   FUZZ_RUNS=10000000 fuzz/run.sh 0     (each target until it has run that many inputs)
#
# Settings chosen for throughput, measured on these targets: the plain schedule
# (-entropic=0; the entropic schedule's bookkeeping took half of every run of the
# builder's targets) and no allocation stacks in ASan's reports. A crash file is
# replayed with full reports by running the target on it:
#   build/fuzz/<target>_fuzz build/fuzz/crashes/<target>/crash-...
# FUZZ_FLAGS adds or overrides libFuzzer flags.
#
# Crashes are kept as build/fuzz/crashes/<target>/crash-*; corpora grow in
# build/fuzz/corpus/<target> and are reused by the next run.
set -euo pipefail
minutes=${1:?usage: fuzz/run.sh MINUTES}
seconds=${FUZZ_SECONDS:-$((minutes * 60))}  # FUZZ_SECONDS: a short trial run
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build/fuzz}
jobs=${FUZZ_JOBS:-2}
targets=(package format2 pe_resources uninstall_log manifest)  # the fastest first: a run stopped early has finished the most

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" >/dev/null

# Seeds: the formats' own writers, the demo manifest and the test manifests, and a
# small Windows program with the resources a stub carries.
for t in "${targets[@]}"; do mkdir -p "$build/corpus/$t" "$build/crashes/$t"; done
"$build/package_seeds" "$build/corpus/package"
"$build/format2_seeds" "$build/corpus/format2"
"$build/uninstall_log_seeds" "$build/corpus/uninstall_log"
cp "$root/examples/demo/demo.toml" "$build/corpus/manifest/demo.toml"
# Inputs that once broke a target stay in its corpus, so every run tries them again.
for t in "${targets[@]}"; do
  if [ -d "$root/fuzz/regressions/$t" ]; then cp "$root/fuzz/regressions/$t"/* "$build/corpus/$t/"; fi
done
if command -v x86_64-w64-mingw32-g++ >/dev/null; then
  seed=$(mktemp -d)
  printf 'int main() { return 0; }\n' >"$seed/main.cpp"
  (cd "$root/tests/builder" && x86_64-w64-mingw32-windres stub.rc -O coff -o "$seed/stub.res")
  x86_64-w64-mingw32-g++ -Os -s "$seed/main.cpp" "$seed/stub.res" -o "$build/corpus/pe_resources/stub.exe"
  rm -rf "$seed"
fi

dict() {
  case $1 in
    package) echo "$root/fuzz/dict/package.dict" ;;
    format2) echo "$root/fuzz/dict/format2.dict" ;;
    uninstall_log) echo "$root/fuzz/dict/log.dict" ;;
    manifest) echo "$root/fuzz/dict/manifest.dict" ;;
    pe_resources) echo "$root/fuzz/dict/pe.dict" ;;
  esac
}

run() {
  local t=$1
  local log="$build/$t.log"
  local maxlen=8192
  [[ $t == pe_resources ]] && maxlen=131072
  set +e
  local limit=(-max_total_time="$seconds")
  [[ -n ${FUZZ_RUNS:-} ]] && limit=(-runs="$FUZZ_RUNS")
  # shellcheck disable=SC2086  # FUZZ_FLAGS is a list of flags
  (cd "$build/crashes/$t" && ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0} \
     "$build/${t}_fuzz" "${limit[@]}" -entropic=0 -print_final_stats=1 -max_len=$maxlen \
     -dict="$(dict "$t")" -rss_limit_mb=4096 ${FUZZ_FLAGS:-} "$build/corpus/$t" >"$log" 2>&1)
  echo $? >"$build/$t.status"
  set -e
}

running=0
for t in "${targets[@]}"; do
  run "$t" &
  running=$((running + 1))
  if ((running >= jobs)); then wait -n; running=$((running - 1)); fi
done
wait

printf '%-14s %14s %8s %8s %8s %8s %10s\n' target executions crashes corpus cov ft seconds
failed=0
for t in "${targets[@]}"; do
  log="$build/$t.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  secs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  crashes=$(find "$build/crashes/$t" -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' | wc -l)
  corpus=$(find "$build/corpus/$t" -type f | wc -l)
  elapsed=$(( ${execs:-0} / (${secs:-1} > 0 ? ${secs:-1} : 1) ))
  printf '%-14s %14s %8s %8s %8s %8s %10s\n' "$t" "${execs:-?}" "$crashes" "$corpus" "${cov:-?}" "${ft:-?}" "$elapsed"
  [[ $(cat "$build/$t.status") == 0 && $crashes == 0 ]] || failed=1
done
exit $failed
