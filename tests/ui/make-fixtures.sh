#!/usr/bin/env bash
# Builds the setup programs the UI scenarios run, into WORK/packages:
#   product.exe, nouser.exe,    from tests/ui/fixtures/*/manifest.toml
#   removable.exe, either.exe, launch.exe
#   upgrade-2.exe               the product in version 1.10.0, and
#   upgrade-1.exe,              the same in 1.9.12 (a downgrade refused, allowed)
#   upgrade-1-allow.exe
#   demo.exe                    from examples/demo, when its manifest exists, with the
#                               uninstaller it ships
#   damaged-plain.exe           the stub alone, with no package
#   damaged-corrupt.exe         a package that is not a zlib stream
#   damaged-truncated.exe       a zlib stream of a package cut inside its header
#   languages*.exe, lang-*.uis  the language scenarios' (languages/make-language-fixtures.sh)
# and prepares the Wine prefix of each DPI setting.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/ui-env.sh"

packages="$work/packages"
fixtures="$work/fixtures"
mkdir -p "$packages"
rm -rf "$fixtures"
cp -r "$ui_dir/fixtures" "$fixtures"

# The bulk that keeps the product's installation busy for several seconds even on a
# quiet machine (the cost of a file under Wine is mostly per file, not per byte): many
# small files of poorly compressible bytes, the same on every run.
python3 - "$fixtures/product/bulk" <<'EOF'
import os, random, sys
folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
rng = random.Random(20091001)
for i in range(6000):
    with open(os.path.join(folder, f"part{i:04d}.bin"), "wb") as f:
        f.write(rng.randbytes(12 * 1024))
EOF

# The builder is the Windows instkit.exe (run by Wine, Windows paths) or, where the
# cross build has none, the native one.
[[ -x $instkit ]] || { echo "ui: no builder at $instkit (build the native preset first)" >&2; exit 1; }
tool_path() { if [[ $instkit == *.exe ]]; then winpath "$1"; else realpath -m "$1"; fi; }
run_instkit() { if [[ $instkit == *.exe ]]; then run_windows_tool "$(winpath "$instkit")" "$@"; else "$instkit" "$@"; fi; }
build() {  # build MANIFEST OUTPUT [BUILD OPTION...]
  (cd "$(dirname "$1")" &&
    run_instkit build "$(basename "$1")" -o "$(tool_path "$2")" --stub "$(tool_path "$stub")" \
      --uninstaller "$(tool_path "$uninstaller")" "${@:3}")
}
embed() {  # embed PACKAGEFILE OUTPUT
  run_instkit embed "$(tool_path "$1")" -o "$(tool_path "$2")" --stub "$(tool_path "$stub")"
}

# The two packages with the bulk are built at level 1: the slowest codec setting on 72 MB of
# random bytes would take minutes under Wine, and no scenario looks at the ratio.
build "$fixtures/product/manifest.toml" "$packages/product.exe" --level 1
# launch.exe: its last page offers to start the probe built beside the driver.
cp "$(dirname "$driver")/launch_probe.exe" "$fixtures/launch/"
build "$fixtures/launch/manifest.toml" "$packages/launch.exe"
build "$fixtures/nouser/manifest.toml" "$packages/nouser.exe"
build "$fixtures/removable/manifest.toml" "$packages/removable.exe" --level 1
build "$fixtures/either/manifest.toml" "$packages/either.exe"
build "$fixtures/upgrade/manifest.toml" "$packages/upgrade-2.exe"
sed 's/^version = "1.10.0"$/version = "1.9.12"/' "$fixtures/upgrade/manifest.toml" >"$fixtures/upgrade/v1.toml"
grep -qx 'version = "1.9.12"' "$fixtures/upgrade/v1.toml" || { echo "ui: no version in the upgrade fixture" >&2; exit 1; }
build "$fixtures/upgrade/v1.toml" "$packages/upgrade-1.exe"
sed 's/^version = .*/&\ndowngrade = "allow"/' "$fixtures/upgrade/v1.toml" >"$fixtures/upgrade/v1-allow.toml"
build "$fixtures/upgrade/v1-allow.toml" "$packages/upgrade-1-allow.exe"
source "$ui_dir/languages/make-language-fixtures.sh"

# slowcheck.exe: a package whose full check takes seconds under Wine (twelve copies of
# 32 MiB of letters of a 16-letter alphabet in no order: nearly every byte a literal to
# inflate; level 1 keeps the build short), and damaged-late.exe, the same package with a
# wrong zlib checksum, found only at its end.
mkdir -p "$fixtures/slowcheck"
python3 - "$fixtures/slowcheck" <<'EOF'
import os, random, sys
rng = random.Random(20091002)
table = bytes(b"abcdefghijklmnop"[i & 15] for i in range(256))
with open(os.path.join(sys.argv[1], "data.bin"), "wb") as f:
    for _ in range(32):
        f.write(rng.randbytes(1 << 20).translate(table))
with open(os.path.join(sys.argv[1], "manifest.toml"), "w") as f:
    # Format 1: its start-up check inflates the whole package (format 2's reads no file data).
    f.write('format = 1\ntitle = "UI SlowCheck"\ndefault_folder = \'C:\\UITest\\SlowCheck\'\nshow_user_data = false\n')
    for i in range(12):
        f.write(f'[[file]]\nsource = "data.bin"\nfolder = "app"\nname = "data{i:02d}.bin"\n')
EOF
(cd "$fixtures/slowcheck" && run_instkit build manifest.toml -o "$(tool_path "$work/slowcheck.pkg")" --package-only --level 1)
python3 - "$work/slowcheck.pkg" "$work/slowcheck-late.pkg" <<'EOF'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[-1] ^= 0xFF  # the last byte of the Adler-32 trailer
open(sys.argv[2], "wb").write(data)
EOF
embed "$work/slowcheck.pkg" "$packages/slowcheck.exe"
embed "$work/slowcheck-late.pkg" "$packages/damaged-late.exe"
demo_manifest=$(ls "$repo_root"/examples/demo/*.toml 2>/dev/null | head -n 1 || true)
if [[ -n $demo_manifest ]]; then
  build "$demo_manifest" "$packages/demo.exe"
  # The size Windows' list of programs shows for it: kilobytes of all its files, rounded up.
  demo_total=$(run_instkit list "$(tool_path "$packages/demo.exe")" | sed -n 's/^TotalSize: \([0-9]*\) bytes.*/\1/p')
  [[ -n $demo_total ]] || { echo "ui: cannot read the demo's size from instkit list" >&2; exit 1; }
  echo "set DemoKb $(((demo_total + 1023) / 1024))" >"$packages/demo-vars.uis"
fi

# What the product's window should show of its package: the size figure and the
# progress range (format 1: the inflated package's length after the header; format 2:
# every file's bytes and one for each entry of every table).
listing=$(run_instkit list "$(tool_path "$packages/product.exe")")
total_size=$(sed -n 's/^TotalSize: \([0-9]*\) bytes.*/\1/p' <<<"$listing")
if grep -q '^Package: format 2' <<<"$listing"; then
  entries=$(run_instkit list "$(tool_path "$packages/product.exe")" --json |
    python3 -c 'import json, sys; print(sum(json.load(sys.stdin)["counts"].values()))')
  [[ -n $total_size && -n $entries ]] || { echo "ui: cannot read the product's sizes from instkit list" >&2; exit 1; }
  progress_max=$((total_size + entries))
else
  package_size=$(sed -n 's/^Package: \([0-9]*\) bytes.*body at offset \([0-9]*\).*/\1/p' <<<"$listing")
  body_offset=$(sed -n 's/^Package: \([0-9]*\) bytes.*body at offset \([0-9]*\).*/\2/p' <<<"$listing")
  [[ -n $package_size && -n $body_offset && -n $total_size ]] ||
    { echo "ui: cannot read the product's sizes from instkit list" >&2; exit 1; }
  progress_max=$((package_size - body_offset))
fi
cat >"$packages/product-vars.uis" <<EOF2
set ProductMax ${progress_max}
set ProductSize "$((total_size / 1024)) Kb"
EOF2

cp "$stub" "$packages/damaged-plain.exe"
python3 - "$work/corrupt.pkg" "$work/truncated.pkg" <<'EOF'
import struct, sys, zlib
# Not a zlib stream at all: the inflater refuses the first two bytes.
open(sys.argv[1], "wb").write(b"\x13\x37 not a package " * 64)
# A valid zlib stream whose package ends inside the header: the title and the empty
# icon are there, the Russian welcome text announces 40 units and holds 3.
title = "Cut".encode("utf-16-le")
header = struct.pack("<H", 3) + title + struct.pack("<q", 0) + struct.pack("<H", 40) + "Cut".encode("utf-16-le")
open(sys.argv[2], "wb").write(zlib.compress(header, 9))
EOF
embed "$work/corrupt.pkg" "$packages/damaged-corrupt.exe"
embed "$work/truncated.pkg" "$packages/damaged-truncated.exe"

for d in 96 144; do ui_prefix "$d" >/dev/null; done
ls -l "$packages"
