#pragma once
// Writing package format 2 (format2.h reads it; docs/package-format-2.md gives the
// layout). The builder decides which files share their bytes; the writer stores each
// shared run once, cuts the data into chunks and compresses the chunks on several
// threads. The bytes written depend on the input, the codec, the level and the chunk
// size, never on the number of threads.
//
// Like format 1's writer it is faithful, not judging: references are written as they
// stand, so tests can write broken packages. It refuses only what the layout cannot
// hold.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "package/format2.h"
#include "package/package.h"
#include "package/package_scope.h"
#include "package/package_writer.h"

namespace instkit::package {

inline constexpr std::uint32_t kDefaultChunkSize = std::uint32_t{64} << 20;  // 64 MiB

struct Format2Options {
  Codec codec = Codec::Lzma;
  int level = 9;             // 0..9 for either codec
  unsigned threads = 0;      // 0: CompressionThreads() (parallel_deflate.h)
  std::uint32_t chunkSize = kDefaultChunkSize;  // kMinChunkSize..kMaxChunkSize
  // Whom the package is for: the header block's scope section, left out for the default
  // (machine scope, no side by side).
  PackageScope scope{};
};

// Writes a whole format 2 package and returns its bytes (the InstallData resource).
//
// fileObject gives, per file, the object its bytes are stored in (format2.h): kNoObject
// for a file without data (size 0 or below), otherwise an object number, the objects
// numbered 0, 1, 2... in the order of the first file that uses each; files that share
// an object must have equal sizes. An empty fileObject gives every file with data an
// object of its own. source is called once per object, for the first file that uses
// it, and must write exactly that file's size.
//
// Throws Failure for options outside their ranges, a fileObject that breaks the rules
// above, a table the layout cannot hold (a string longer than 65,535 units, more
// entries than a section counts), a source that writes another number of bytes than
// the file's size; whatever source throws; std::bad_alloc.
std::vector<std::uint8_t> WritePackage2(const PackageHeader& header, const PackageBody& body,
                                        std::span<const std::uint32_t> fileObject,
                                        const FileDataSource& source, const Format2Options& options = {});

}  // namespace instkit::package
