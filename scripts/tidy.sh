#!/usr/bin/env bash
# Runs clang-tidy with the root .clang-tidy over every source of src/ that the native
# build compiles. Exits non-zero on any finding.
#   scripts/tidy.sh [BUILD_DIR]      (default build/native; configured when missing)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
dir=${1:-build/native}
[[ -f $dir/compile_commands.json ]] || cmake --preset native -B "$dir" >/dev/null
mapfile -t files < <(python3 -c '
import json, sys
seen = set()
for e in json.load(open(sys.argv[1])):
    f = e["file"]
    if "/src/" in f and f not in seen:
        seen.add(f); print(f)
' "$dir/compile_commands.json")
clang-tidy -p "$dir" --quiet "${files[@]}"
