#!/usr/bin/env bash
# Size of every shipped Windows program, next to the stub of the peer (makensis, from
# Debian's nsis package, when installed), and a size map: which objects and library parts
# hold the bytes of each program's code and data.
#
#   bench/size.sh            # builds the windows preset in build/size-bench
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
work=build/size-bench
cmake --preset windows -B "$work" >/dev/null
shipped=(setup)
if grep -q 'add_executable(uninstall' src/uninstaller/CMakeLists.txt 2>/dev/null; then shipped+=(uninstall); fi
cmake --build "$work" --target "${shipped[@]}" -j 2 >/dev/null

printf '%-28s %10s\n' program bytes
for t in "${shipped[@]}"; do
  exe=$(find "$work/src/wizard" "$work/src/uninstaller" -maxdepth 1 -name "$t.exe" 2>/dev/null | head -1)
  printf '%-28s %10d\n' "$t.exe" "$(stat -c %s "$exe")"
done
nsis_stub=$(ls /usr/share/nsis/Stubs/zlib-amd64-unicode 2>/dev/null || true)
if [[ -n $nsis_stub ]]; then
  printf '%-28s %10d\n' "peer stub (zlib, amd64)" "$(stat -c %s "$nsis_stub")"
else
  echo "peer stub: not installed (apt-get install nsis)"
fi

# The size map: link each program again, unstripped, with a linker map, and add up the
# input sections that the link kept by the object or archive member they came from.
for t in "${shipped[@]}"; do
  echo
  echo "== $t.exe: bytes of kept code and data by origin (top 20) =="
  map="$work/$t.map"
  (cd "$work" && ninja -t commands "$t" | tail -1 | sed -E "s/ -s / /; s| -o [^ ]+$t\.exe | -o $t-unstripped.exe -Wl,-Map=$t.map |" | bash) >/dev/null
  python3 - "$map" <<'PY'
import collections, re, sys
sizes = collections.Counter()
pending = None
section = re.compile(r'^ (\.(?:text|data|rdata|pdata|xdata|bss|tls)\S*)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+))?\s*$')
cont = re.compile(r'^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)\s*$')
def origin(path):
    # Link-time optimisation compiles all of the program's own objects into one.
    if re.search(r'ltrans[0-9]*\.ltrans\.o$', path): return 'instkit objects (optimised at the link)'
    m = re.match(r'.*/(lib[^/(]+\.a)\(([^)]+)\)', path)
    if m: return f'{m.group(1)}({m.group(2)})' if m.group(1).startswith('libinstkit') else m.group(1)
    return path.rsplit('/', 1)[-1]
for line in open(sys.argv[1], errors='replace'):
    m = section.match(line)
    if m:
        pending = None
        if m.group(2): sizes[origin(m.group(4))] += int(m.group(3), 16)
        else: pending = True
        continue
    if pending:
        m = cont.match(line)
        if m: sizes[origin(m.group(3))] += int(m.group(2), 16)
        pending = None
total = sum(sizes.values())
for name, size in sizes.most_common(20): print(f'{size:10d}  {name}')
print(f'{total:10d}  in all')
PY
done
