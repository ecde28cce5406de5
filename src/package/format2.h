#pragma once
// Reading package format 2: a small uncompressed head, the header block compressed on
// its own, the tables compressed on their own as typed sections, and the file data in
// chunks of a fixed amount of input, each compressed on its own. The layout, field by
// field, is in docs/package-format-2.md.
//
// Telling the formats apart. A format 2 resource starts with the eight bytes of
// kFormat2Magic. Format 1 is one zlib stream, whose first byte is its CMF byte: its low
// nibble is the compression method, 8 (deflate) for every stream a zlib inflater takes.
// The magic's first byte, 'I' (0x49), has method 9, and "IK" also fails the header's
// check (0x494B is not a multiple of 31): no format 1 package starts with it, and no
// guess is made. The last four magic bytes (CR LF SUB LF) catch a package passed
// through a text-mode copy. The format version follows the magic, so a later format is
// named ("format version 3 is not known"), not mistaken for damage of format 2.
//
// The reading, in the order a setup does it:
//   1. FormatOf(resource): which format, from the first bytes alone.
//   2. ReadPackage2Head: the head, checked whole (its CRC-32, the version, the codec,
//      every block's place inside the resource). Cheap: no decompression.
//   3. ReadPackage2Header: the header block alone (what the window shows).
//   4. ReadPackage2Tables: the tables, every entry checked by the rules of
//      package_checks.h, each file's reference to its stored data checked.
//   5. CheckStoredCrcs: the CRC-32 of every chunk's compressed bytes (no decompression).
//   6. DecodeChunk per chunk while installing: each chunk's decompressed bytes checked.
// ValidatePackage2 runs 2 to 5 for the start-up check.
//
// Failures: every function here throws DamagedData for a package that is cut, damaged
// or refused, with a message that names what is wrong ("CRC-32 of chunk 3's compressed
// bytes is 1a2b3c4d, the head says 5e6f7081"); UnknownPackagePart, a DamagedData, when
// the package uses something this reader does not know (a format version, a codec, a
// section type, a section version), named in the message; std::bad_alloc. Nothing else.
// Every function is a pure function of its arguments: any number of threads may call
// them at once over the same resource and head.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/failure.h"
#include "package/package.h"
#include "package/package_checks.h"

namespace instkit::package {

inline constexpr std::array<std::uint8_t, 8> kFormat2Magic = {'I', 'K', 'P', 'K', 0x0D, 0x0A, 0x1A, 0x0A};
// The format version this reader knows.
inline constexpr std::uint16_t kFormat2Version = 2;

enum class PackageFormat : std::uint8_t { One = 1, Two = 2 };

// Two when the resource starts with kFormat2Magic (whatever version follows: the head's
// reader names a version it does not know), One otherwise (format 1's own reader then
// refuses what is not a zlib stream).
PackageFormat FormatOf(std::span<const std::uint8_t> resource);

// The package uses something this reader does not know; the message names it.
class UnknownPackagePart : public DamagedData {
 public:
  using DamagedData::DamagedData;
};

// The codec every block and chunk of one package is compressed with.
enum class Codec : std::uint8_t {
  Zlib = 1,  // raw deflate (no zlib header or trailer: the head holds the CRCs)
  Lzma = 2,  // raw LZMA with the head's codec properties, no end marker
};
// "zlib", "lzma", or "codec N".
std::string CodecName(Codec codec);

// A reversible transform of the data chunks' bytes before they are compressed (the
// header block and the tables have none). The head's codec byte holds it in bits 4-7.
enum class DataFilter : std::uint8_t {
  None = 0,
  X86 = 1,  // x86_filter.h: relative addresses of x86 machine code made absolute
};

// One compressed block of the resource: the header block, the tables, or one chunk.
struct StoredBlock {
  std::uint64_t offset = 0;    // of its compressed bytes, from the resource's first byte
  std::uint32_t storedSize = 0;  // compressed bytes
  std::uint32_t size = 0;        // decompressed bytes
  std::uint32_t storedCrc = 0;   // CRC-32 of the compressed bytes
  std::uint32_t crc = 0;         // CRC-32 of the decompressed bytes

  bool operator==(const StoredBlock&) const = default;
};

// The head, read and checked. The blocks lie in the resource one after the other,
// header block, tables, chunk 0, chunk 1..., right after the head.
struct Package2Head {
  std::uint16_t version = kFormat2Version;
  Codec codec = Codec::Lzma;
  DataFilter filter = DataFilter::None;      // undone on each chunk after decompressing it
  std::array<std::uint8_t, 5> codecProps{};  // LZMA: lc/lp/pb byte, dictionary size; zlib: zeros
  std::uint32_t chunkSize = 0;  // the data bytes each chunk holds; the last may hold fewer
  std::uint64_t dataSize = 0;   // the data bytes of all chunks together
  std::uint32_t headSize = 0;   // bytes of the head, its CRC included
  StoredBlock header;
  StoredBlock tables;
  std::vector<StoredBlock> chunks;  // chunk k holds data bytes [k * chunkSize, k * chunkSize + size)
  std::uint64_t packageSize = 0;    // where the last block ends: the package's bytes

  bool operator==(const Package2Head&) const = default;
};

// The most data bytes one chunk may hold, and the fewest (a test may use small chunks).
inline constexpr std::uint32_t kMaxChunkSize = std::uint32_t{1} << 28;  // 256 MiB
inline constexpr std::uint32_t kMinChunkSize = 1;
// The most bytes the header block and the tables may decompress to each: a reader
// allocates what the head says before it decodes.
inline constexpr std::uint32_t kMaxBlockSize = std::uint32_t{64} << 20;  // 64 MiB
// The most bytes one stored byte may decompress to. Neither codec comes near it: deflate
// stops at about 1032, LZMA's range coder at about 7100 (a 64 MiB run of zeros stores in
// some 9.5 KB). A block whose size says more is damaged, and is refused before a reader
// allocates that size.
inline constexpr std::uint32_t kMaxExpansion = std::uint32_t{1} << 16;

// Reads the head from the resource's first byte and checks it: the magic, the version
// (UnknownPackagePart when not kFormat2Version), the codec and the data filter
// (UnknownPackagePart when not known), the chunk size, the header block's and the tables' sizes (kMaxBlockSize), the
// chunk count and sizes against dataSize, the head's CRC-32, every block inside the
// resource and none larger than kMaxExpansion times its stored bytes. Bytes after packageSize are refused (a package is exactly its blocks).
// Decompresses nothing.
Package2Head ReadPackage2Head(std::span<const std::uint8_t> resource);

// The header block, decompressed on its own and checked (its CRCs, its one section,
// CheckIcon): what the window needs before anything else.
PackageHeader ReadPackage2Header(const Package2Head& head, std::span<const std::uint8_t> resource);

// One run of stored data: equal files share one. Objects lie in the data one after the
// other, in the order of the first file that uses each.
struct StoredObject {
  std::uint64_t offset = 0;  // in the data (the chunks' decompressed bytes joined)
  std::uint64_t size = 0;
  std::uint32_t firstFile = 0;  // the first file that uses it

  bool operator==(const StoredObject&) const = default;
};

// A file with no data (size 0 or below) uses no object.
inline constexpr std::uint32_t kNoObject = 0xFFFFFFFF;

// The tables: the same entries as format 1's body, plus where each file's bytes lie.
struct Package2Tables {
  PackageBody body;
  std::vector<StoredObject> objects;
  std::vector<std::uint32_t> fileObject;  // per file: its object, or kNoObject when it has no data

  bool operator==(const Package2Tables&) const = default;
};

// Decompresses the tables, reads their sections in their fixed order and checks every
// entry by the rules of package_checks.h (names, references, counts) and each file's
// object (inside the object table, of the file's size; kNoObject exactly for a file
// without data; every object used, and first used by its firstFile). A section type or
// version this reader does not know throws UnknownPackagePart naming it. A fault's
// message is the check's, with "in the tables at byte N" added (N counted in the
// decompressed tables). The sum of the files' sizes must stay below kMaxPackageSize,
// as format 1's whole package does (the installer counts progress in 32 bits).
Package2Tables ReadPackage2Tables(const Package2Head& head, std::span<const std::uint8_t> resource);

// Checks the CRC-32 of every chunk's compressed bytes against the head, without
// decompressing. Throws DamagedData naming the first chunk that differs.
void CheckStoredCrcs(const Package2Head& head, std::span<const std::uint8_t> resource);

// Told while a block decodes how many bytes from its output's start are decoded for good,
// in steps of kDecodeStep; never of the last step: whether the block is whole is known
// only when the decoding returns.
using DecodeProgress = std::function<void(std::size_t decoded)>;
inline constexpr std::size_t kDecodeStep = std::size_t{1} << 20;

// Decompresses chunk k into out, which must hold exactly head.chunks[k].size bytes:
// checks the CRC-32 of its compressed bytes first, then that the codec's data ends
// exactly with the block and gives exactly that many bytes, then undoes the head's data
// filter and checks the CRC-32 of the result (the data as it was before filtering). Throws
// DamagedData naming chunk k; out's content is then undefined. Safe to call from several
// threads at once (for different outs). decoded, when given, is told how many bytes from
// out's start are decoded and unfiltered for good as the decoding goes on (DecodeProgress,
// LZMA only): a reader may use them before the chunk's end, but the chunk is checked whole
// only when DecodeChunk returns.
void DecodeChunk(const Package2Head& head, std::span<const std::uint8_t> resource, std::size_t k,
                 std::span<std::uint8_t> out, const DecodeProgress& decoded = {});
std::vector<std::uint8_t> DecodeChunk(const Package2Head& head, std::span<const std::uint8_t> resource,
                                      std::size_t k);

// Where an object's bytes lie in the decoded chunks, piece by piece in order.
struct DataPiece {
  std::size_t chunk = 0;
  std::uint32_t offset = 0;  // in the chunk's decompressed bytes
  std::uint32_t size = 0;
};
std::vector<DataPiece> PiecesOf(const Package2Head& head, const StoredObject& object);

// Reads data bytes in order from a given offset, decoding each chunk it reaches with
// DecodeChunk (so every chunk it reads is checked) and keeping only the current one.
// For a reader that wants a stream (extract, a simple installer); several threads each
// with their own DataReader may read one package.
class DataReader final : public InputStream {
 public:
  // resource and head must outlive the reader. Reads data [start, head.dataSize).
  DataReader(const Package2Head& head, std::span<const std::uint8_t> resource, std::uint64_t start = 0);
  // Throws DamagedData as DecodeChunk does.
  std::size_t ReadSome(std::uint8_t* dst, std::size_t n) override;
  std::uint64_t Position() const override { return position_; }  // in the data

 private:
  const Package2Head& head_;
  std::span<const std::uint8_t> resource_;
  std::uint64_t position_;
  std::size_t loaded_ = SIZE_MAX;  // the chunk in chunk_
  std::vector<std::uint8_t> chunk_;
};

// A format 2 package read and checked as the setup's start-up check does it.
struct Package2 {
  Package2Head head;
  PackageHeader header;
  Package2Tables tables;
};

struct Package2Check {
  std::optional<PackageFault> fault;  // the first fault; nullopt: the package is sound
  bool unknownPart = false;           // the fault names something this reader does not know
  Package2 package;                   // valid only without a fault
};

// The head, the header block, the tables and every chunk's compressed CRC: what can be
// checked without decompressing the data. Never throws but std::bad_alloc; the fault's
// offset is where the fault lies in the resource (for a fault inside the tables, where
// the tables' block starts).
Package2Check ValidatePackage2(std::span<const std::uint8_t> resource);

}  // namespace instkit::package
