// Fuzzes the format 2 reader and the chunk decoder. The first byte chooses what the rest
// is:
//   0 mod 3: a package as it stands;
//   1 mod 3: a package whose head is sealed again first (every block's CRCs, as far as
//            the blocks lie inside and decode, and the head's own), so that mutations get
//            past the CRCs into the decoders and the tables;
//   2 mod 3: one stored block for the decoder: codec, five property bytes, the size to
//            decode to (16 bits), then the stored bytes.
//
// Beyond "no crash, no unbounded allocation" it checks that the reader agrees with itself
// and with the writer: a package ValidatePackage2 passes reads the same through the
// single readers, its chunks decode the same whole and in the installation's steps, and
// once they decode, written again with WritePackage2 it passes and reads the same.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "base/failure.h"
#include "base/little_endian.h"
#include "package/block_codec.h"
#include "package/format2.h"
#include "package/format2_layout.h"
#include "package/format2_writer.h"

using namespace instkit;
using namespace instkit::package;

namespace {

// Decoding makes the size it is told, and the reader must take any size the stored bytes
// could hold (up to kMaxExpansion times them). What one input may have decoded in all is
// kept small here, so that an input that declares large blocks or many chunks costs no
// more than any other: its head, header block and tables are still read and checked up to
// where the decoding would pass the budget.
constexpr std::uint64_t kDecodeBudget = std::uint64_t{16} << 20;

// What decoding one block of `size` bytes costs: its output, and for LZMA the decoder's
// probability tables, which it allocates and sets for every block (from 16 KB for the
// builder's lc 3, lp 0 up to 6 MB for lc 8, lp 4).
std::uint64_t DecodeCost(Codec codec, const std::array<std::uint8_t, 5>& props, std::uint64_t size) {
  if (codec != Codec::Lzma) return size;
  const unsigned lcPlusLp = props[0] % 9 + props[0] / 9 % 5;
  return size + 2 * (1846 + (std::uint64_t{0x300} << lcPlusLp));
}

void Require(bool ok) {
  if (!ok) std::abort();
}

bool Decodes(Codec codec, const std::array<std::uint8_t, 5>& props, std::span<const std::uint8_t> stored,
             std::vector<std::uint8_t>& out) {
  try {
    DecodeBlock(codec, props, stored, out, "block");
    return true;
  } catch (const DamagedData&) {
    return false;
  }
}

// Seals the head again over whatever the blocks hold.
void Reseal(std::vector<std::uint8_t>& b) {
  using namespace format2;
  if (b.size() < kHeadFixedSize || FormatOf(b) != PackageFormat::Two) return;
  const std::uint32_t chunks = GetU32(b.data() + 20);
  if (HeadSize(chunks) > b.size()) return;
  const auto codec = static_cast<Codec>(b[10]);
  std::array<std::uint8_t, 5> props{};
  std::copy_n(b.begin() + 11, 5, props.begin());
  const bool known = (codec == Codec::Zlib) || (codec == Codec::Lzma && LzmaPropsKnown(props));
  std::uint64_t at = HeadSize(chunks);
  std::uint64_t budget = kDecodeBudget;
  for (std::size_t r = 0; r < 2 + std::size_t{chunks}; ++r) {
    std::uint8_t* record = b.data() + kHeadFixedSize + r * kBlockRecordSize;
    const std::uint32_t storedSize = GetU32(record);
    const std::uint32_t size = GetU32(record + 4);
    if (storedSize > b.size() - at) break;
    const std::span<const std::uint8_t> stored(b.data() + at, storedSize);
    SetU32(record + 8, Crc32(stored));
    // A size the reader refuses before decoding needs no CRC of what it would decode to.
    const std::uint64_t cost = DecodeCost(codec, props, size);
    if (known && size / kMaxExpansion <= storedSize && cost <= budget) {
      budget -= cost;
      std::vector<std::uint8_t> out(size);
      if (Decodes(codec, props, stored, out)) SetU32(record + 12, Crc32(out));
    }
    at += storedSize;
  }
  const std::size_t crcAt = HeadSize(chunks) - kHeadCrcSize;
  SetU32(b.data() + crcAt, Crc32(std::span(b).first(crcAt)));
}

void CheckPackage(std::span<const std::uint8_t> bytes) {
  // The header block and the tables are decoded three times each below (the check, then
  // each single reader); the chunks twice.
  std::uint64_t chunkCost = 0;
  try {
    const Package2Head head = ReadPackage2Head(bytes);
    const std::uint64_t blocks = DecodeCost(head.codec, head.codecProps, head.header.size) +
                                 DecodeCost(head.codec, head.codecProps, head.tables.size);
    if (3 * blocks > kDecodeBudget) return;
    for (const StoredBlock& chunk : head.chunks) chunkCost += 2 * DecodeCost(head.codec, head.codecProps, chunk.size);
    chunkCost += 3 * blocks;
  } catch (const DamagedData&) {
  }
  const Package2Check check = ValidatePackage2(bytes);
  if (check.fault) {
    Require(check.fault->offset <= bytes.size());
    return;
  }
  const Package2& p = check.package;
  Require(FormatOf(bytes) == PackageFormat::Two);
  Require(p.head.packageSize == bytes.size());
  Require(ReadPackage2Head(bytes) == p.head);
  Require(ReadPackage2Header(p.head, bytes) == p.header);
  Require(ReadPackage2Tables(p.head, bytes) == p.tables);
  Require(p.tables.fileObject.size() == p.tables.body.files.size());

  // The data, chunk by chunk; a chunk the head vouches for may still be damaged. Each is
  // decoded whole and again in steps as the installation decodes it (telling of each step
  // but the last): both give the same bytes, or both refuse the chunk.
  if (chunkCost > kDecodeBudget) return;
  std::vector<std::uint8_t> data;
  for (std::size_t k = 0; k < p.head.chunks.size(); ++k) {
    std::vector<std::uint8_t> stepped(p.head.chunks[k].size);
    std::size_t told = 0;
    bool steppedDecodes = true;
    try {
      DecodeChunk(p.head, bytes, k, stepped, [&](std::size_t n) {
        Require(n > told && n < stepped.size());
        told = n;
      });
    } catch (const DamagedData&) {
      steppedDecodes = false;
    }
    try {
      const std::vector<std::uint8_t> chunk = DecodeChunk(p.head, bytes, k);
      Require(steppedDecodes && chunk == stepped);
      data.insert(data.end(), chunk.begin(), chunk.end());
    } catch (const DamagedData&) {
      Require(!steppedDecodes);
      return;
    }
  }
  Require(data.size() == p.head.dataSize);
  for (const StoredObject& o : p.tables.objects) {
    std::uint64_t pieces = 0;
    for (const DataPiece& piece : PiecesOf(p.head, o)) {
      Require(piece.chunk < p.head.chunks.size());
      Require(std::uint64_t{piece.offset} + piece.size <= p.head.chunks[piece.chunk].size);
      pieces += piece.size;
    }
    Require(pieces == o.size);
  }

  // Written again, it passes and reads the same. zlib at level 1 writes it, in chunks of
  // at least 1 MiB: the tables and the data are the same whatever the codec and the chunk
  // size, and the LZMA encoder's set-up for each block, or a deflate stream's for each of
  // a fuzzed package's hundreds of one-byte chunks, would take most of the run.
  Format2Options options;
  options.codec = Codec::Zlib;
  options.level = 1;
  options.threads = 1;
  options.chunkSize = std::max(p.head.chunkSize, std::uint32_t{1} << 20);
  const std::vector<std::uint8_t> again = WritePackage2(
      p.header, p.tables.body, p.tables.fileObject,
      [&](std::size_t j, const PackageFile&, OutputStream& out) {
        const StoredObject& o = p.tables.objects[p.tables.fileObject[j]];
        out.Write(data.data() + o.offset, static_cast<std::size_t>(o.size));
      },
      options);
  const Package2Check second = ValidatePackage2(again);
  Require(!second.fault);
  Require(second.package.header == p.header && second.package.tables == p.tables);
  Require(second.package.head.dataSize == p.head.dataSize);
}

void CheckBlock(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) return;
  const auto codec = static_cast<Codec>(bytes[0]);
  std::array<std::uint8_t, 5> props{};
  std::copy_n(bytes.begin() + 1, 5, props.begin());
  std::vector<std::uint8_t> out(GetU16(bytes.data() + 6));
  if (codec == Codec::Lzma && !LzmaPropsKnown(props)) return;
  try {
    DecodeBlock(codec, props, bytes.subspan(8), out, "block");
  } catch (const UnknownPackagePart&) {
    Require(codec != Codec::Zlib && codec != Codec::Lzma);
  } catch (const DamagedData&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      CheckPackage(rest);
      break;
    case 1: {
      std::vector<std::uint8_t> sealed(rest.begin(), rest.end());
      Reseal(sealed);
      CheckPackage(sealed);
      break;
    }
    default:
      CheckBlock(rest);
      break;
  }
  return 0;
}
