#pragma once
// Walking a whole package and checking that it can be installed in one forward pass:
// the package readers (package_reader.h) with the entry checks (package_checks.h)
// after each entry.
//
// The stub runs this before anything touches the machine (on a worker thread while the
// wizard's first pages are shown; first of all for a silent install): a package that
// fails is treated as damaged. The builder's `verify` runs it too. Checked, besides
// the package being whole and inflating cleanly:
//   - every folder index inside the folder table (0 .. F + 2), every key index inside
//     the key table (0 .. K + 4), every file-number shortcut target below N;
//   - every folder's and key's Parent below the entry's own table index;
//   - folder, file and shortcut names that stay inside their folder, and key names
//     without an empty level (base/name_rules.h);
//   - F <= 65,532 and K <= 65,530 (the tables are indexed with 16 bits);
//   - LogFolder, when any byte follows the shortcut section, whole (two bytes) and
//     inside the folder table;
//   - the Icon block, when not empty, an ICO: reserved 0, type 1 (or 0), a count
//     above 0, its directory inside the block and every image inside the block;
//   - the inflated package below 2 GiB (positions in it are used as 32-bit values).
// Licence bytes, value kinds and TotalSize are taken as they stand.
//
// The walk streams: file data is skipped, not kept, so memory does not grow with the
// files; what is kept (header blocks, entry names) is bounded by the size limit.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "package/package.h"
#include "package/package_checks.h"
#include "records/byte_stream.h"

namespace instkit::package {

inline constexpr std::uint16_t kMaxFolders = kMaxPackageFolders;
inline constexpr std::uint16_t kMaxKeys = kMaxPackageKeys;

struct PackageCheck {
  std::optional<PackageFault> fault;  // the first fault; nullopt: the package is sound
  // Valid only without a fault (after one, they hold what was read before it).
  PackageHeader header;
  PackageBody body;               // the entries; file data is not kept
  std::uint64_t bodyOffset = 0;   // where the body starts
  std::uint64_t packageSize = 0;  // every inflated byte, up to the zlib end marker
};

// Walks an inflated package from its first byte to its end. Never throws for any
// content of the package: faults, a short package, damaged compressed data (DamagedData
// from an InflateStream) and any other Failure from the stream become the fault. Only
// std::bad_alloc and exceptions that are not Failures pass through.
PackageCheck ValidatePackage(InputStream& inflated);

// The same over the compressed resource bytes (one zlib stream), inflated as it goes.
PackageCheck ValidateCompressedPackage(std::span<const std::uint8_t> zlibStream);

}  // namespace instkit::package
