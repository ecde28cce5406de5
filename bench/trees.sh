#!/usr/bin/env bash
# The two trees the package formats are compared on (bench/compare.sh), made once from what
# this machine has:
#   docs: /usr/share/doc and gcc's plugin headers: text, HTML, compressed changelogs and C
#         headers, with many files present more than once (licences, changelogs shared by
#         the packages of one source);
#   pe:   an application of stripped Windows programs: Wine's 64-bit DLLs and EXEs.
# Regular files only (symbolic links are left out, so nothing is counted twice by a link),
# and no two names in a folder that differ only in case.
# Prints, for each tree, its files, bytes and the bytes of files whose contents came
# earlier in the tree (what storing each file's bytes once saves).
#
#   bench/trees.sh [OUT]     # default build/bench-trees; writes OUT/docs/tree, OUT/pe/tree
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
out=${1:-build/bench-trees}

# gcc's plugin headers: the native compiler's (gcc-12-plugin-dev) when installed, otherwise
# the cross compiler's, which the windows preset needs anyway (the same gcc 12 headers).
plugin_include() {
  local d
  for d in /usr/lib/gcc/x86_64-linux-gnu/*/plugin/include /usr/lib/gcc/x86_64-w64-mingw32/*-posix/plugin/include; do
    [[ -d $d ]] && { echo "$d"; return; }
  done
  echo "no gcc plugin headers found (gcc-12-plugin-dev or gcc-mingw-w64-x86-64)" >&2
  exit 1
}
wine_pe=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows

# copy_files SOURCE DEST: the regular files under SOURCE, with their folders.
copy_files() {
  local dest
  mkdir -p "$2"
  dest=$(realpath "$2")
  (cd "$1" && find . -type f -print0 | xargs -0 cp --parents -p -t "$dest")
}

if [[ ! -f $out/docs/.done ]]; then
  rm -rf "$out/docs"
  copy_files /usr/share/doc "$out/docs/tree/doc"
  plugin=$(plugin_include)
  copy_files "$plugin" "$out/docs/tree/gcc-plugin-include"
  # Windows names ignore case: of the files whose names differ only in case within one
  # folder (a handful of HTML manuals), the first in byte order stays.
  python3 - "$out/docs/tree" <<'EOF'
import os, sys
for folder, _, names in os.walk(sys.argv[1]):
    kept = set()
    for name in sorted(names):
        if name.lower() in kept:
            print(f"left out (its name differs only in case): {os.path.join(folder, name)}", file=sys.stderr)
            os.remove(os.path.join(folder, name))
        kept.add(name.lower())
EOF
  echo "$plugin" >"$out/docs/.done"
fi
if [[ ! -f $out/pe/.done ]]; then
  rm -rf "$out/pe"
  mkdir -p "$out/pe/tree"
  [[ -d $wine_pe ]] || { echo "$wine_pe is missing (Debian's wine64)" >&2; exit 1; }
  for f in "$wine_pe"/*.dll "$wine_pe"/*.exe; do
    x86_64-w64-mingw32-strip -o "$out/pe/tree/$(basename "$f")" "$f"
  done
  touch "$out/pe/.done"
fi

python3 - "$out/docs/tree" "$out/pe/tree" <<'EOF'
import hashlib, os, sys
for root in sys.argv[1:]:
    seen, files, total, repeated = set(), 0, 0, 0
    for folder, _, names in os.walk(root):
        for name in names:
            data = open(os.path.join(folder, name), "rb").read()
            digest = hashlib.sha256(data).digest()
            files += 1
            total += len(data)
            if digest in seen: repeated += len(data)
            seen.add(digest)
    print(f"{root}: {files} files, {total} bytes ({total / 1e6:.1f} MB), "
          f"{repeated / 1e6:.1f} MB of them in files whose contents came before")
EOF
