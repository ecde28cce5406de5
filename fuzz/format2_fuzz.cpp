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
// single readers, and once its chunks decode, written again with WritePackage2 it passes
// and reads the same.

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

// Decoding makes the size it is told: a fuzzed size is kept small.
constexpr std::uint32_t kMaxDecoded = std::uint32_t{1} << 20;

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
  for (std::size_t r = 0; r < 2 + std::size_t{chunks}; ++r) {
    std::uint8_t* record = b.data() + kHeadFixedSize + r * kBlockRecordSize;
    const std::uint32_t storedSize = GetU32(record);
    const std::uint32_t size = GetU32(record + 4);
    if (storedSize > b.size() - at) break;
    const std::span<const std::uint8_t> stored(b.data() + at, storedSize);
    SetU32(record + 8, Crc32(stored));
    if (known && size <= kMaxDecoded) {
      std::vector<std::uint8_t> out(size);
      if (Decodes(codec, props, stored, out)) SetU32(record + 12, Crc32(out));
    }
    at += storedSize;
  }
  const std::size_t crcAt = HeadSize(chunks) - kHeadCrcSize;
  SetU32(b.data() + crcAt, Crc32(std::span(b).first(crcAt)));
}

void CheckPackage(std::span<const std::uint8_t> bytes) {
  try {
    const Package2Head head = ReadPackage2Head(bytes);
    if (head.header.size > kMaxDecoded || head.tables.size > kMaxDecoded) return;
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

  // The data, chunk by chunk; a chunk the head vouches for may still be damaged.
  std::vector<std::uint8_t> data;
  for (std::size_t k = 0; k < p.head.chunks.size(); ++k) {
    if (p.head.chunks[k].size > kMaxDecoded) return;
    try {
      const std::vector<std::uint8_t> chunk = DecodeChunk(p.head, bytes, k);
      Require(chunk.size() == p.head.chunks[k].size);
      data.insert(data.end(), chunk.begin(), chunk.end());
    } catch (const DamagedData&) {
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

  // Written again, it passes and reads the same. zlib at level 1 writes it: the tables and
  // the data are the same whatever the codec, and the LZMA encoder's set-up for each block
  // would take most of the run.
  Format2Options options;
  options.codec = Codec::Zlib;
  options.level = 1;
  options.threads = 1;
  options.chunkSize = p.head.chunkSize;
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
