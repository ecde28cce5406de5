#!/usr/bin/env python3
"""Points a linked PE32+ image's load configuration data directory at _load_config_used.

usage: set_load_config.py IMAGE MAP

GNU ld 2.40 (Debian 12's mingw-w64) links the structure of program/win32/load_config.cpp
into the image but leaves data directory 10 empty, so the loader would never read it. This
step, run right after the link, takes the symbol's address from the linker's map file,
writes its RVA and the structure's own Size field into the directory and fixes the
checksum. It fails the build when the symbol is missing, lies outside every section, or
the directory already points somewhere else (a newer linker filled it: then this step
has nothing to do and says so by checking that it agrees).
"""

import re
import struct
import sys

SYMBOL = "_load_config_used"
LOAD_CONFIG_DIRECTORY = 10


def fail(message):
    sys.exit(f"set_load_config: {message}")


def symbol_address(map_text):
    matches = re.findall(r"^\s+0x([0-9a-fA-F]+)\s+" + SYMBOL + r"\s*$", map_text, re.MULTILINE)
    if len(matches) != 1:
        fail(f"{len(matches)} definitions of {SYMBOL} in the map, not one")
    return int(matches[0], 16)


def checksum(image, checksum_offset):
    """The PE checksum as Windows computes it, with the field itself counted as zero."""
    data = bytearray(image)
    data[checksum_offset : checksum_offset + 4] = b"\0\0\0\0"
    if len(data) % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(image)


def main():
    if len(sys.argv) != 3:
        fail("usage: set_load_config.py IMAGE MAP")
    image_path, map_path = sys.argv[1:]
    with open(map_path, encoding="utf-8", errors="replace") as f:
        address = symbol_address(f.read())
    with open(image_path, "rb") as f:
        image = bytearray(f.read())

    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe : pe + 4] != b"PE\0\0":
        fail(f"{image_path} is not a PE image")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic, = struct.unpack_from("<H", image, optional)
    if magic != 0x20B:
        fail(f"{image_path} is not PE32+")
    image_base, = struct.unpack_from("<Q", image, optional + 24)
    directory_count, = struct.unpack_from("<I", image, optional + 108)
    if directory_count <= LOAD_CONFIG_DIRECTORY:
        fail(f"{image_path} has no load configuration directory entry")
    entry = optional + 112 + 8 * LOAD_CONFIG_DIRECTORY

    rva = address - image_base
    size = None
    table = optional + optional_size
    for i in range(sections):
        _, virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from(
            "<8sIIII", image, table + 40 * i)
        if virtual_address <= rva and rva + 4 <= virtual_address + min(virtual_size or raw_size, raw_size):
            size, = struct.unpack_from("<I", image, raw_pointer + rva - virtual_address)
            if rva + size > virtual_address + min(virtual_size or raw_size, raw_size):
                fail(f"{SYMBOL} runs past the end of its section")
            break
    if size is None:
        fail(f"{SYMBOL} (RVA {rva:#x}) lies in no section of {image_path}")

    current = struct.unpack_from("<II", image, entry)
    if current == (rva, size):
        return
    if current != (0, 0):
        fail(f"the load configuration directory already points at {current[0]:#x}, not {rva:#x}")
    struct.pack_into("<II", image, entry, rva, size)
    checksum_offset = optional + 64
    struct.pack_into("<I", image, checksum_offset, checksum(bytes(image), checksum_offset))
    with open(image_path, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main()
