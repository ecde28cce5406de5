#!/usr/bin/env python3
"""Writes a deterministic file tree for the install benchmarks, with a manifest that
packs it whole into the installation folder.

  install_tree.py OUT_DIR --small N --small-min BYTES --small-max BYTES
                  --big N --big-size BYTES [--dirs N] [--random-share 0..1]
                  [--big-random-share 0..1]

Small files are spread over --dirs subfolders; every file's contents mix random 4 KiB
blocks (a share of --random-share, or --big-random-share for the big files;
incompressible) with text blocks (compressible).
Writes OUT_DIR/tree/... and OUT_DIR/manifest.toml; prints the file count and bytes.
"""
import argparse
import os
import random

BLOCK = 4096


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--small", type=int, required=True)
    ap.add_argument("--small-min", type=int, default=1024)
    ap.add_argument("--small-max", type=int, default=24 * 1024)
    ap.add_argument("--big", type=int, default=0)
    ap.add_argument("--big-size", type=int, default=0)
    ap.add_argument("--dirs", type=int, default=50)
    ap.add_argument("--random-share", type=float, default=0.5)
    ap.add_argument("--big-random-share", type=float, default=None)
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
    for i in range(a.small):
        d = os.path.join(tree, "dir%03d" % (i % a.dirs))
        os.makedirs(d, exist_ok=True)
        size = rng.randint(a.small_min, a.small_max)
        with open(os.path.join(d, "file%05d.dat" % i), "wb") as f:
            f.write(contents(size, a.random_share))
        files += 1
        total += size
    if a.big:
        big = os.path.join(tree, "big")
        os.makedirs(big, exist_ok=True)
        for i in range(a.big):
            with open(os.path.join(big, "big%02d.bin" % i), "wb") as f:
                left = a.big_size
                while left > 0:
                    n = min(left, 16 << 20)
                    f.write(contents(n, big_share))
                    left -= n
            files += 1
            total += a.big_size

    with open(os.path.join(a.out, "manifest.toml"), "w") as m:
        m.write('title = "Install benchmark"\n')
        m.write("default_folder = 'C:\\bench'\n")
        m.write('log_folder = "app"\n')
        m.write('[[tree]]\nsource = "tree"\nfolder = "app"\n')
    print("%d files, %d bytes" % (files, total))


if __name__ == "__main__":
    main()
