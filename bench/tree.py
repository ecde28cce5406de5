#!/usr/bin/env python3
"""Writes a deterministic file tree for the benchmarks, with a manifest that packs it
whole into the installation folder.

  tree.py OUT_DIR --small N [--small-min BYTES] [--small-max BYTES] [--dirs N]
          [--subdirs N] [--big N --big-size BYTES] [--fill-to BYTES]
          [--random-share 0..1] [--big-random-share 0..1]
          [--title TEXT] [--default-folder PATH] [--log-folder ID]

--small files of --small-min to --small-max bytes (both included) are spread over --dirs
folders, each split again into --subdirs folders when that is given. Then --big files of
--big-size bytes each, then, with --fill-to, more big files of at most 16 MiB until the
tree holds that many bytes. Every file's contents mix random 4 KiB blocks (a share of
--random-share, or --big-random-share for the big files; incompressible) with blocks of
text (compressible), like a product of programs, data and documents.
Writes OUT_DIR/tree/... and OUT_DIR/manifest.toml; prints the file count and bytes.
"""
import argparse
import os
import random

BLOCK = 4096
PIECE = 16 << 20  # the most one contents() call makes, and the size of a fill file


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--small", type=int, required=True)
    ap.add_argument("--small-min", type=int, default=1024)
    ap.add_argument("--small-max", type=int, default=24 * 1024)
    ap.add_argument("--dirs", type=int, default=50)
    ap.add_argument("--subdirs", type=int, default=0)
    ap.add_argument("--big", type=int, default=0)
    ap.add_argument("--big-size", type=int, default=0)
    ap.add_argument("--fill-to", type=int, default=0)
    ap.add_argument("--random-share", type=float, default=0.5)
    ap.add_argument("--big-random-share", type=float, default=None)
    ap.add_argument("--title", default="Benchmark")
    ap.add_argument("--default-folder", default="C:\\bench")
    ap.add_argument("--log-folder", default=None)
    a = ap.parse_args()

    rng = random.Random(20091001)
    words = [w.encode() for w in (
        "install folder registry value shortcut package engine undo log file key "
        "progress cancel wizard setup product licence welcome title desktop programs").split()]
    text = b" ".join(rng.choice(words) for _ in range(300000))[: 1 << 20]

    def contents(size, share):
        parts = []
        left = size
        while left > 0:
            n = min(BLOCK, left)
            if rng.random() < share:
                parts.append(rng.randbytes(n))
            else:
                at = rng.randrange(0, len(text) - n)
                parts.append(text[at:at + n])
            left -= n
        return b"".join(parts)

    big_share = a.random_share if a.big_random_share is None else a.big_random_share
    tree = os.path.join(a.out, "tree")
    files = total = 0

    def write(folder, name, size, share):
        nonlocal files, total
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            left = size
            while left > 0:
                n = min(left, PIECE)
                f.write(contents(n, share))
                left -= n
        files += 1
        total += size

    for i in range(a.small):
        d = os.path.join(tree, "dir%03d" % (i % a.dirs))
        if a.subdirs:
            d = os.path.join(d, "sub%02d" % (i // a.dirs % a.subdirs))
        write(d, "file%05d.dat" % i, rng.randint(a.small_min, a.small_max), a.random_share)
    big = os.path.join(tree, "big")
    for i in range(a.big):
        write(big, "big%02d.bin" % i, a.big_size, big_share)
    i = a.big
    while total < a.fill_to:
        write(big, "big%02d.bin" % i, min(PIECE, a.fill_to - total), big_share)
        i += 1

    with open(os.path.join(a.out, "manifest.toml"), "w") as m:
        m.write('title = "%s"\n' % a.title)
        m.write("default_folder = '%s'\n" % a.default_folder)
        if a.log_folder:
            m.write('log_folder = "%s"\n' % a.log_folder)
        m.write('[[tree]]\nsource = "tree"\nfolder = "app"\n')
    print("%d files, %d bytes" % (files, total))


if __name__ == "__main__":
    main()
