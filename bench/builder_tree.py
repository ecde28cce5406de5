#!/usr/bin/env python3
"""Writes a deterministic file tree for the builder benchmark, and a manifest that
packs it whole into the installation folder.

  builder_tree.py OUT_DIR MEGABYTES FILES

FILES small files (1 to 31 KiB) spread over two levels of folders, then large files
until the tree holds MEGABYTES MiB. Contents mix compressible text blocks with random
blocks (about 40 % of the bytes), like a product of programs, data and documents.
Writes OUT_DIR/tree/... and OUT_DIR/manifest.toml; prints the file count and bytes.
"""
import os
import random
import sys

BLOCK = 4096


def main():
    out, megabytes, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(1504)
    words = ("install folder registry value shortcut package engine undo log file key progress "
             "cancel wizard setup product licence welcome title desktop programs").split()
    text = " ".join(rng.choice(words) for _ in range(250000)).encode()[: 1 << 20]

    def contents(size):
        parts, left = [], size
        while left > 0:
            n = min(BLOCK, left)
            if rng.random() < 0.4:
                parts.append(rng.randbytes(n))
            else:
                at = rng.randrange(0, len(text) - n)
                parts.append(text[at:at + n])
            left -= n
        return b"".join(parts)

    tree = os.path.join(out, "tree")
    total, count = 0, 0
    for i in range(files):
        folder = os.path.join(tree, "d%02d" % (i % 20), "e%02d" % (i // 20 % 13))
        os.makedirs(folder, exist_ok=True)
        size = rng.randrange(1024, 32 * 1024)
        with open(os.path.join(folder, "f%05d.dat" % i), "wb") as f:
            f.write(contents(size))
        total, count = total + size, count + 1
    big = 0
    while total < megabytes << 20:
        size = min(16 << 20, (megabytes << 20) - total)
        os.makedirs(os.path.join(tree, "big"), exist_ok=True)
        with open(os.path.join(tree, "big", "b%02d.bin" % big), "wb") as f:
            f.write(contents(size))
        total, count, big = total + size, count + 1, big + 1

    with open(os.path.join(out, "manifest.toml"), "w") as m:
        m.write('title = "Builder benchmark"\n'
                "default_folder = 'C:\\Program Files\\Bench'\n"
                '[[tree]]\nsource = "tree"\nfolder = "app"\n')
    print("%d files, %d bytes" % (count, total))


if __name__ == "__main__":
    main()
